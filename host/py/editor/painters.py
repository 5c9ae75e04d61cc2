"""Painters that stand in for PNMPainter where a test or a benchmark wants the
calls, not the pixels: one that does nothing and one that records every call."""


class NoopPainter(object):
    """Takes every painter call and does nothing."""

    def __init__(self, image=None):
        self.image = image

    def setPen(self, pen):
        pass

    def drawLine(self, x1, y1, x2, y2):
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

    def drawLine(self, x1, y1, x2, y2):
        self.calls.append(('drawLine', (x1, y1, x2, y2)))

    def drawPoint(self, x, y):
        self.calls.append(('drawPoint', (x, y)))

    def named(self, name):
        return [args for n, args in self.calls if n == name]
