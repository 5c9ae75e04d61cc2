# Refuses an interpreter the tree was not built for, naming the one it was.
from . import _built_for
_built_for.check(__name__, __file__)
