# Refuses an interpreter the tree was not built for, naming the one it was:
# panda3d.core is an extension module built for one interpreter only.
from . import _built_for
_built_for.check(__name__, __file__)
