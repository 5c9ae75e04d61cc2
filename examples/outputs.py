"""Writing the previewer's images: every output path is checked before the
pass, and each image goes to a temporary file beside its path that is renamed
into place only once all of them are written, so a failed run leaves no
half-written or clobbered image behind."""
import errno
import os
import stat
import tempfile


class OutputError(Exception):
    """An output that cannot be written; the message names the path."""


def file_name(name):
    """A scene's output name as a file-system path (bytes: the image writer takes no unicode)."""
    return name.encode('utf-8') if isinstance(name, unicode) else name


def _reason(e):
    return e.strerror or str(e)


def _make_parent(path):
    parent = os.path.dirname(os.path.abspath(path))
    if os.path.isdir(parent):
        return parent
    try:
        os.makedirs(parent)
    except OSError as e:
        if e.errno in (errno.ENOTDIR, errno.EEXIST):
            raise OutputError('output: cannot write %s: a part of its directory is not a directory' % path)
        raise OutputError('output: cannot create directory %s (%s)' % (parent, _reason(e)))
    return parent


def _target(path):
    """Where the image goes: through a symbolic link to its file, so that the link stays a link.
    Anything but a regular file is refused: renaming over a device or a pipe would replace it."""
    target = os.path.realpath(path)
    if os.path.isdir(target):
        raise OutputError('output: %s is a directory; expected a file name' % path)
    if os.path.exists(target) and not os.path.isfile(target):
        raise OutputError('output: %s is not a regular file' % path)
    return target


def check_writable(paths):
    """OutputError unless each path names a file that can be made in a directory we can write."""
    for path in paths:
        parent = _make_parent(_target(path))
        if not os.access(parent, os.W_OK | os.X_OK):
            raise OutputError('output: cannot write in %s (permission denied)' % parent)


def _umask():
    mask = os.umask(0)
    os.umask(mask)
    return mask


def _write_beside(image, path):
    """Writes `image` to a new temporary file in `path`'s directory; returns its name."""
    parent = _make_parent(_target(path))
    try:
        fd, temp = tempfile.mkstemp(prefix='.%s.' % os.path.basename(path), suffix='.tmp', dir=parent)
    except OSError as e:
        raise OutputError('output: cannot write in %s (%s)' % (parent, _reason(e)))
    os.close(fd)
    try:
        # mkstemp makes the file private: the image keeps the mode of the file it replaces, or
        # gets the one a plain new file would.
        target = _target(path)
        mode = stat.S_IMODE(os.stat(target).st_mode) if os.path.isfile(target) else 0o666 & ~_umask()
        os.chmod(temp, mode)
        image.write(temp)
    except (IOError, OSError) as e:
        os.remove(temp)
        raise OutputError('output: cannot write %s (%s)' % (path, _reason(e)))
    return temp


def write_all(pairs):
    """Writes each (image, path); nothing is renamed into place until all are written."""
    written = []
    try:
        for image, path in pairs:
            written.append((_write_beside(image, path), path))
        while written:
            temp, path = written[0]
            try:
                os.rename(temp, _target(path))
            except OSError as e:
                raise OutputError('output: cannot write %s (%s)' % (path, _reason(e)))
            written.pop(0)
    finally:
        for temp, _ in written:
            if os.path.exists(temp):
                os.remove(temp)
