#!/usr/bin/python3
# A file system over a folder that takes every write and fails every flush
# to storage with EIO, as a network share whose write-back fails does. The
# Wine stage of .ci/run mounts it as a network drive, for the test that a
# page there whose flush fails is reported as not written.
#
#   failing_write_back_fs.py BACKING_FOLDER MOUNT_POINT   (needs python3-fusepy)
import errno
import os
import sys

from fusepy import FUSE, FuseOSError, Operations


class FailingWriteBack(Operations):
    def __init__(self, root):
        self.root = root

    def _path(self, path):
        return os.path.join(self.root, path.lstrip("/"))

    def getattr(self, path, fh=None):
        st = os.lstat(self._path(path))
        names = ("st_atime", "st_ctime", "st_gid", "st_mode", "st_mtime", "st_nlink",
                 "st_size", "st_uid", "st_ino")
        return {name: getattr(st, name) for name in names}

    def statfs(self, path):
        st = os.statvfs(self._path(path))
        names = ("f_bavail", "f_bfree", "f_blocks", "f_bsize", "f_favail", "f_ffree",
                 "f_files", "f_flag", "f_frsize", "f_namemax")
        return {name: getattr(st, name) for name in names}

    def readdir(self, path, fh):
        return [".", ".."] + os.listdir(self._path(path))

    def access(self, path, mode):
        if not os.access(self._path(path), mode):
            raise FuseOSError(errno.EACCES)

    def chmod(self, path, mode):
        os.chmod(self._path(path), mode)

    def chown(self, path, uid, gid):
        os.chown(self._path(path), uid, gid)

    def utimens(self, path, times=None):
        os.utime(self._path(path), times)

    def open(self, path, flags):
        return os.open(self._path(path), flags)

    def create(self, path, mode, fi=None):
        return os.open(self._path(path), os.O_RDWR | os.O_CREAT, mode)

    def read(self, path, size, offset, fh):
        return os.pread(fh, size, offset)

    def write(self, path, data, offset, fh):
        return os.pwrite(fh, data, offset)

    def truncate(self, path, length, fh=None):
        os.truncate(self._path(path), length)

    def unlink(self, path):
        os.unlink(self._path(path))

    def release(self, path, fh):
        os.close(fh)

    def flush(self, path, fh):
        return 0

    def fsync(self, path, datasync, fh):
        raise FuseOSError(errno.EIO)


if __name__ == "__main__":
    FUSE(FailingWriteBack(sys.argv[1]), sys.argv[2], foreground=True, nothreads=True)
