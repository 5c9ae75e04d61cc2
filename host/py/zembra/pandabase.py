"""The engine base accessor."""


class Base(object):
    """What the plugin gets as `base`: a frame counter is all a stand-in needs."""

    def __init__(self):
        self.frame = 0


_base = None


def getBase():
    global _base
    if _base is None:
        _base = Base()
    return _base
