"""Writing the previewer's images. Every output path is checked, and its missing
folders made, before the pass; each image then goes to a temporary file beside
its path, and the files are renamed into place only once all of them are
written. A run that fails or is interrupted removes its temporary files and the
folders it made, so it leaves no half-written or clobbered image behind and
earlier images as they were.

The steps that create or rename something run under the caller's `hold()`: a
context in which an interrupt waits, so that each such step either happened and
is on record for the clean-up, or did not happen at all.
"""
import errno
import os
import random
import shutil
import stat
import sys
import tempfile

from scene import cut


class OutputError(Exception):
    """An output that cannot be written; the message names the path as given."""


def file_name(name):
    """A scene's output name as a file-system path (Python 2's image writer takes no unicode)."""
    if sys.version_info[0] < 3 and isinstance(name, unicode):  # noqa: F821 (Python 2 only)
        return name.encode('utf-8')
    return name


def reason(e):
    """An OS error's cause in the words of the other messages: "no space left on device"."""
    text = e.strerror or str(e)
    return text[:1].lower() + text[1:]


def _read_only(path):
    try:
        return bool(os.statvfs(path).f_flag & getattr(os, 'ST_RDONLY', 1))
    except OSError:
        return False


# What the file systems take: longer names fail anyway, and would make for an unreadable message.
NAME_MAX = 255
PATH_MAX = 4096


def _not_too_long(path):
    longest = max(len(part) for part in path.split('/'))
    if len(path) >= PATH_MAX or longest > NAME_MAX:
        raise OutputError('output: %s: the name is too long (%s; a file system takes at most %d in all, %d a part)'
                          % (cut(path), 'a part of %d characters' % longest if longest > NAME_MAX
                             else '%d characters' % len(path), PATH_MAX - 1, NAME_MAX))


def _loops(path):
    """Whether `path` is a symbolic link that leads back to itself, never to a file."""
    try:
        os.stat(path)
        return False
    except OSError as e:
        return e.errno == errno.ELOOP


def _looping(path):
    return '%s is a symbolic link that loops (too many levels of symbolic links)' % path


def _broken_link(path):
    """Why the symbolic link `path` cannot be written through, or None (not a link, or a
    link to a file or to a name whose folder exists)."""
    if not os.path.islink(path) or os.path.exists(path):
        return None
    if _loops(path):
        return _looping(path)
    if os.path.isdir(os.path.dirname(os.path.realpath(path))):
        return None  # a link to a file yet to be made: written through, as to any file
    return '%s is a symbolic link to %s, whose folder does not exist' % (path, os.readlink(path))


def _shown_dir(path):
    return os.path.dirname(path) or '.'


def _no_hold():
    class Hold(object):
        def __enter__(self):
            pass

        def __exit__(self, *exc):
            pass
    return Hold()


class Outputs(object):
    """The files of one run: prepare() checks them and makes their missing folders;
    write(images) puts each image at its path; discard() undoes what the run made
    (call it when either fails or the run is interrupted)."""

    def __init__(self, paths, hold=_no_hold, keep=()):
        self.paths = list(paths)
        self.hold = hold
        self.keep = set(keep)  # (device, inode) of files no output may replace: the scene's
        self.made = []    # folders made for the outputs, in the order made
        self.temps = []   # temporary files that may exist

    def prepare(self):
        for path in self.paths:
            _not_too_long(path)
        for path in self.paths:
            self._not_kept(path)
        for path in self.paths:
            if os.path.splitext(path)[1].lower() != '.png':
                raise OutputError('output: %s does not end in .png; the previewer writes PNG images only' % path)
        for path in self.paths:
            self._make_parent(path)
            self._check(path)

    def _not_kept(self, path):
        """Refuses an output that is, by whatever name or link, a file the run reads."""
        try:
            st = os.stat(path)
        except OSError:
            return  # not there (or not reachable): not the scene file
        if (st.st_dev, st.st_ino) in self.keep:
            raise OutputError('output: %s is the scene file itself; writing the image there would destroy it'
                              % path)

    def _make_parent(self, path):
        """Makes the missing folders above `path`, as given (through any links in it)."""
        missing = []
        parent = _shown_dir(path)
        while not os.path.isdir(parent):
            if os.path.islink(parent) and _loops(parent):
                raise OutputError('output: cannot write %s: %s' % (path, _looping(parent)))
            if os.path.lexists(parent) and not os.path.islink(parent):
                raise OutputError('output: cannot write %s: a part of its directory is not a directory' % path)
            missing.append(parent)
            up = os.path.dirname(parent)
            if up == parent or not up:
                break
            parent = up
        for folder in reversed(missing):
            try:
                with self.hold():
                    os.mkdir(folder)
                    self.made.append(folder)
            except OSError as e:
                if e.errno in (errno.ENOTDIR, errno.EEXIST):
                    raise OutputError('output: cannot write %s: a part of its directory is not a directory' % path)
                raise OutputError('output: cannot create directory %s (%s)' % (folder, reason(e)))

    def _target(self, path):
        """Where the image goes: through a symbolic link to its file, so that the link stays a
        link. Anything but a regular file is refused: renaming over a device or a pipe would
        replace it."""
        broken = _broken_link(path)
        if broken:
            raise OutputError('output: %s' % broken)
        target = os.path.realpath(path)
        if os.path.isdir(target):
            raise OutputError('output: %s is a directory; expected a file name' % path)
        if os.path.exists(target) and not os.path.isfile(target):
            raise OutputError('output: %s is not a regular file' % path)
        return target

    def _check(self, path):
        parent = os.path.dirname(self._target(path))
        if not os.access(parent, os.W_OK | os.X_OK):
            why = 'read-only file system' if _read_only(parent) else 'permission denied'
            raise OutputError('output: cannot write %s (%s)' % (path, why))

    def _new_temp(self, path, target):
        """A new empty file beside `target`, with the mode the image is to have; its name."""
        parent, base = os.path.split(target)
        # The image keeps the mode of the file it replaces, or gets the one a plain new file would.
        mode = stat.S_IMODE(os.stat(target).st_mode) if os.path.isfile(target) else None
        while True:
            # The image writer picks the format from the name's extension: the temporary
            # name ends in .png, as the image is a PNG whatever the output is called.
            temp = os.path.join(parent, '.%s.%012x.png' % (base, random.getrandbits(48)))
            try:
                with self.hold():
                    fd = os.open(temp, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o666)
                    self.temps.append(temp)
            except OSError as e:
                if e.errno == errno.EEXIST:
                    continue
                raise OutputError('output: cannot write %s (%s)' % (path, reason(e)))
            os.close(fd)
            if mode is not None:
                os.chmod(temp, mode)
            return temp, mode

    def _copy_in(self, image, temp, mode):
        """After the image writer failed on `temp`: why, in the system's words. The writer
        says only that it failed, so the image is written to a scratch file and copied to
        `temp` here; when that works, `temp` is complete and the result is None. Rare and
        short, it runs whole: an interrupt waits for its end."""
        with self.hold():
            return self._copy_in_held(image, temp, mode)

    def _copy_in_held(self, image, temp, mode):
        fd, scratch = tempfile.mkstemp(suffix='.png')
        os.close(fd)
        try:
            if not image.write(scratch):
                return 'the image writer failed'
            try:
                with open(scratch, 'rb') as src:
                    with open(temp, 'wb') as dest:
                        shutil.copyfileobj(src, dest)
                if mode is not None:
                    os.chmod(temp, mode)
            except (IOError, OSError) as e:
                return reason(e)
        finally:
            os.remove(scratch)
        return None

    def write(self, images):
        """Writes each image to its path (in the order of the paths); nothing is renamed
        into place until all are written. OutputError on failure, after discard()."""
        try:
            written = []
            for image, path in zip(images, self.paths):
                target = self._target(path)
                temp, mode = self._new_temp(path, target)
                if not image.write(temp):
                    why = self._copy_in(image, temp, mode)
                    if why:
                        raise OutputError('output: cannot write %s (%s)' % (path, why))
                written.append((temp, target, path))
            with self.hold():
                for temp, target, path in written:
                    try:
                        os.rename(temp, target)
                    except OSError as e:
                        raise OutputError('output: cannot write %s (%s)' % (path, reason(e)))
                    self.temps.remove(temp)
                # Written whole: the folders made for them stay.
                self.made = []
        except BaseException:
            self.discard()
            raise

    def discard(self):
        """Removes the temporary files and the folders (if still empty) that this run made."""
        while self.temps:
            try:
                os.remove(self.temps.pop())
            except OSError:
                pass  # gone already
        while self.made:
            try:
                os.rmdir(self.made.pop())
            except OSError:
                pass  # something else was put there meanwhile: not ours to remove
