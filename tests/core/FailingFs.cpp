// A file system of one file, /log, that shows the bytes of a file elsewhere and fails every read
// with EIO while a flag file exists: a disk that fails, or a network share that goes away, under a
// log kept on disk. Usage: failing_fs BACKING FLAG MOUNTPOINT [fuse options]; it stays in the
// foreground and unmounts when ended with SIGTERM.
#define FUSE_USE_VERSION 31

#include <fuse.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string backing;
std::string flag;
constexpr const char *LogPath = "/log";

int getAttributes(const char *path, struct stat *attributes, fuse_file_info *)
{
    std::memset(attributes, 0, sizeof *attributes);
    if (std::strcmp(path, "/") == 0) {
        attributes->st_mode = S_IFDIR | 0755;
        attributes->st_nlink = 2;
        return 0;
    }
    if (std::strcmp(path, LogPath) != 0)
        return -ENOENT;
    struct stat real {};
    if (::stat(backing.c_str(), &real) != 0)
        return -errno;
    attributes->st_mode = S_IFREG | 0444;
    attributes->st_nlink = 1;
    attributes->st_size = real.st_size;
    return 0;
}

int readDirectory(const char *path, void *buffer, fuse_fill_dir_t fill, off_t, fuse_file_info *, fuse_readdir_flags)
{
    if (std::strcmp(path, "/") != 0)
        return -ENOENT;
    fill(buffer, ".", nullptr, 0, fuse_fill_dir_flags(0));
    fill(buffer, "..", nullptr, 0, fuse_fill_dir_flags(0));
    fill(buffer, LogPath + 1, nullptr, 0, fuse_fill_dir_flags(0));
    return 0;
}

int openFile(const char *path, fuse_file_info *info)
{
    if (std::strcmp(path, LogPath) != 0)
        return -ENOENT;
    if ((info->flags & O_ACCMODE) != O_RDONLY)
        return -EACCES;
    const int fd = ::open(backing.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -errno;
    info->fh = uint64_t(fd);
    // Every read comes here, none is answered from the page cache: the failure must be seen.
    info->direct_io = 1;
    return 0;
}

int readFile(const char *, char *buffer, size_t size, off_t offset, fuse_file_info *info)
{
    if (::access(flag.c_str(), F_OK) == 0)
        return -EIO;
    const ssize_t n = ::pread(int(info->fh), buffer, size, offset);
    return n < 0 ? -errno : int(n);
}

int releaseFile(const char *, fuse_file_info *info)
{
    ::close(int(info->fh));
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc < 4)
        return 2;
    backing = argv[1];
    flag = argv[2];
    fuse_operations operations {};
    operations.getattr = getAttributes;
    operations.readdir = readDirectory;
    operations.open = openFile;
    operations.read = readFile;
    operations.release = releaseFile;
    // fuse_main's arguments: the program, the mount point, foreground, one thread, then the rest.
    std::vector<char *> arguments { argv[0], argv[3], const_cast<char *>("-f"), const_cast<char *>("-s") };
    for (int i = 4; i < argc; ++i)
        arguments.push_back(argv[i]);
    return fuse_main(int(arguments.size()), arguments.data(), &operations, nullptr);
}
