"""The editor window, as far as the texture module uses it."""

from panda3d.core import PNMImage, Texture


class EditorWindow(object):
    """Stands in for the editor's window as the texture module uses it: the image
    it paints into, the projection shift and scale, and the model texture."""

    def __init__(self, width=1024, height=512, projectShift=(0.0, 0.0, 0.0),
                 projectScale=(1.0, 1.0, 1.0)):
        self.PNMImage = PNMImage(width, height)
        self.projectShift = projectShift
        self.projectScale = projectScale
        self._modelTexture = Texture('model')
        self._modelTexture.setup2dTexture(width, height, Texture.T_unsigned_byte, Texture.F_rgb)

    def getModelTexture(self):
        return self._modelTexture
