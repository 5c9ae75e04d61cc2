"""Painters that stand in for PNMPainter where a test or a benchmark wants the
calls, not the pixels: one that does nothing and one that records every call.
Their arguments are named as the engine's."""


class NoopPainter(object):
    """Takes every painter call and does nothing."""

    def __init__(self, image=None):
        self.image = image

    def setPen(self, pen):
        pass

    def drawLine(self, xa, ya, xb, yb):
        pass

    def drawPoint(self, x, y):
        pass


class RecordingPainter(object):
    """Records every call as (name, args), in order."""

    def __init__(self, image=None):
        self.image = image
        self.calls = []

    def setPen(self, pen):
        self.calls.append(('setPen', (pen,)))

    def drawLine(self, xa, ya, xb, yb):
        self.calls.append(('drawLine', (xa, ya, xb, yb)))

    def drawPoint(self, x, y):
        self.calls.append(('drawPoint', (x, y)))

    def named(self, name):
        return [args for n, args in self.calls if n == name]
