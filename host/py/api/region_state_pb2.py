"""The host's region-state messages, as plain classes with the fields the plugin reads."""


class _Message(object):
    def __init__(self, meshes=()):
        self.meshes = list(meshes)  # 0-based positions of the meshes acted on; empty: all


class MergeState(_Message):
    """A merge acts on the first mesh only."""


class SandState(_Message):
    pass


class SmoothState(_Message):
    pass
