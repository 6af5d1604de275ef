// faultfs: a passthrough FUSE file system over a backing folder that fails
// transfers below the product, as a bad or full disk does; every open file
// uses direct I/O (no page cache in the kernel), so each read and write of
// the product reaches it. Used by scripts/check-faultfs (a manual check).
// Faults are set at run time by writing a line to the virtual file
// "/.fault" at the mount's root:
//   none
//   read  PREFIX FROM TO   reads of a file under PREFIX touching bytes [FROM, TO) fail with EIO
//   write PREFIX FROM [TO] writes of a file under PREFIX touching bytes [FROM, TO) fail with EIO
//                          (without TO: every write reaching byte FROM or beyond)
//   full  PREFIX BYTES     the disk holds BYTES more bytes from now on (all files); a write
//                          beyond them writes what fits (a short count), then ENOSPC
//   once  PREFIX FROM TO   the first write of a file under PREFIX touching bytes [FROM, TO)
//                          fails with EIO; the writes after it are taken
//   rewrite PREFIX FROM SIZE  once a file under PREFIX is SIZE bytes long, a write into
//                          bytes it holds already that touches byte FROM (a final header)
//                          writes all but its last byte and fails with EIO
//   close PREFIX           the flush of a close of a file under PREFIX opened for writing
//                          fails with EIO (as a file system that writes back on close)
//   fsync PREFIX           the same for fsync (and fdatasync) of a file opened for writing,
//                          and for the fsync of a folder
//   fsynconce PREFIX       the first of those alone; the later ones are taken
//   short PREFIX           every read of a file under PREFIX that asks for more bytes than the
//                          next count of a cycle (4097, 1, 12289, 777, 65537, 4095, 3) returns
//                          that many, without an error (a network file system may); counted
//                          as failed transfers
//   mkdir PREFIX           the making of a folder under PREFIX fails with EACCES
//   watch PREFIX           nothing fails; the writes and syncs of files and folders under
//                          PREFIX are noted
// PREFIX is a path inside the mount ("/" for all). Reading "/.fault" gives
// the number of transfers failed since the last line was written; under
// watch, lines follow: "W path" for each file written, "U path" for each
// written since its last sync, "D path" for each folder synced.
// Build: cc -O2 -o faultfs faultfs.c $(pkg-config --cflags --libs fuse3)
// Run:   faultfs BACKING MOUNTPOINT [fuse options]; fusermount3 -u MOUNTPOINT
#define _GNU_SOURCE
#define FUSE_USE_VERSION 31
#include <fuse3/fuse.h>
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/time.h>
#include <unistd.h>

static int root_fd = -1;
static pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
enum { NONE, READ, WRITE, FULL, ONCE, REWRITE, CLOSE, FSYNC, FSYNCONCE, SHORT, MKDIR, WATCH };
static int mode = NONE;
static char prefix[4096] = "/";
static long long from_b, to_b, cap;
static long long used;  // bytes of all files, counted from the mount on (the backing folder starts empty)
static long long failed;
// The descriptors opened for writing (the flush of a close does not get
// the open flags).
enum { MAX_FDS = 65536 };
static unsigned char writable[MAX_FDS];
static void note_open(int fd, int flags)
{
    if (fd >= 0 && fd < MAX_FDS)
        writable[fd] = (flags & O_ACCMODE) != O_RDONLY;
}

// What watch notes: files written (and whether since their last sync),
// folders synced.
enum { MAX_NOTED = 4096 };
static struct Noted {
    char path[512];
    int written, dirty, folder;
} noted[MAX_NOTED];
static int noted_count;
static struct Noted* note_of(const char* path)  // under lock
{
    for (int i = 0; i < noted_count; i++)
        if (strcmp(noted[i].path, path) == 0)
            return &noted[i];
    if (noted_count == MAX_NOTED || strlen(path) >= sizeof noted[0].path)
        return NULL;
    struct Noted* n = &noted[noted_count++];
    memset(n, 0, sizeof *n);
    strcpy(n->path, path);
    return n;
}

static const char* rel(const char* path)
{
    while (*path == '/')
        path++;
    return *path ? path : ".";
}
static int is_ctl(const char* path) { return strcmp(path, "/.fault") == 0; }
static int under(const char* path) { return strncmp(path, prefix, strlen(prefix)) == 0; }

static int fs_getattr(const char* path, struct stat* st, struct fuse_file_info* fi)
{
    if (is_ctl(path)) {
        memset(st, 0, sizeof *st);
        st->st_mode = S_IFREG | 0666;
        st->st_nlink = 1;
        st->st_size = 0;
        return 0;
    }
    int r = fi && fi->fh ? fstat((int)fi->fh, st) : fstatat(root_fd, rel(path), st, AT_SYMLINK_NOFOLLOW);
    return r < 0 ? -errno : 0;
}
static int fs_readdir(const char* path, void* buf, fuse_fill_dir_t fill, off_t off, struct fuse_file_info* fi,
                      enum fuse_readdir_flags fl)
{
    (void)off, (void)fi, (void)fl;
    int fd = openat(root_fd, rel(path), O_RDONLY | O_DIRECTORY);
    if (fd < 0)
        return -errno;
    DIR* d = fdopendir(fd);
    struct dirent* e;
    while ((e = readdir(d)))
        fill(buf, e->d_name, NULL, 0, 0);
    closedir(d);
    return 0;
}
static int fs_mkdir(const char* p, mode_t m)
{
    pthread_mutex_lock(&lock);
    const int refuse = mode == MKDIR && under(p);
    if (refuse)
        failed++;
    pthread_mutex_unlock(&lock);
    if (refuse)
        return -EACCES;
    return mkdirat(root_fd, rel(p), m) < 0 ? -errno : 0;
}
static int fs_rmdir(const char* p) { return unlinkat(root_fd, rel(p), AT_REMOVEDIR) < 0 ? -errno : 0; }
static int fs_unlink(const char* p)
{
    struct stat st;
    if (fstatat(root_fd, rel(p), &st, AT_SYMLINK_NOFOLLOW) == 0 && st.st_nlink == 1 && S_ISREG(st.st_mode)) {
        pthread_mutex_lock(&lock);
        used -= st.st_size;
        pthread_mutex_unlock(&lock);
    }
    return unlinkat(root_fd, rel(p), 0) < 0 ? -errno : 0;
}
static int fs_rename(const char* a, const char* b, unsigned int flags)
{
    if (flags)
        return -EINVAL;
    return renameat(root_fd, rel(a), root_fd, rel(b)) < 0 ? -errno : 0;
}
static int fs_symlink(const char* t, const char* p) { return symlinkat(t, root_fd, rel(p)) < 0 ? -errno : 0; }
static int fs_readlink(const char* p, char* buf, size_t n)
{
    ssize_t r = readlinkat(root_fd, rel(p), buf, n - 1);
    if (r < 0)
        return -errno;
    buf[r] = 0;
    return 0;
}
static int fs_chmod(const char* p, mode_t m, struct fuse_file_info* fi)
{
    int r = fi && fi->fh ? fchmod((int)fi->fh, m) : fchmodat(root_fd, rel(p), m, 0);
    return r < 0 ? -errno : 0;
}
static int fs_chown(const char* p, uid_t u, gid_t g, struct fuse_file_info* fi)
{
    int r = fi && fi->fh ? fchown((int)fi->fh, u, g) : fchownat(root_fd, rel(p), u, g, AT_SYMLINK_NOFOLLOW);
    return r < 0 ? -errno : 0;
}
static int fs_utimens(const char* p, const struct timespec tv[2], struct fuse_file_info* fi)
{
    if (is_ctl(p))
        return 0;
    int r = fi && fi->fh ? futimens((int)fi->fh, tv) : utimensat(root_fd, rel(p), tv, AT_SYMLINK_NOFOLLOW);
    return r < 0 ? -errno : 0;
}
static int fs_truncate(const char* p, off_t size, struct fuse_file_info* fi)
{
    if (is_ctl(p))
        return 0;
    int fd = fi && fi->fh ? (int)fi->fh : openat(root_fd, rel(p), O_WRONLY);
    if (fd < 0)
        return -errno;
    struct stat st;
    int r = 0;
    pthread_mutex_lock(&lock);
    if (fstat(fd, &st) == 0) {
        long long grow = (long long)size - st.st_size;
        if (mode == FULL && grow > 0 && used + grow > cap) {
            failed++;
            r = -ENOSPC;
        } else if (ftruncate(fd, size) < 0) {
            r = -errno;
        } else {
            used += grow;
        }
    }
    pthread_mutex_unlock(&lock);
    if (!(fi && fi->fh))
        close(fd);
    return r;
}
static int fs_open(const char* p, struct fuse_file_info* fi)
{
    fi->direct_io = 1;
    if (is_ctl(p)) {
        fi->fh = 0;
        return 0;
    }
    struct stat st;
    long long old = (fi->flags & O_TRUNC) && fstatat(root_fd, rel(p), &st, 0) == 0 ? st.st_size : 0;
    int fd = openat(root_fd, rel(p), fi->flags & ~(O_DIRECT | O_CREAT | O_EXCL));
    if (fd < 0)
        return -errno;
    if (old > 0) {
        pthread_mutex_lock(&lock);
        used -= old;
        pthread_mutex_unlock(&lock);
    }
    note_open(fd, fi->flags);
    fi->fh = (uint64_t)fd;
    return 0;
}
static int fs_create(const char* p, mode_t m, struct fuse_file_info* fi)
{
    fi->direct_io = 1;
    struct stat st;
    long long old = fstatat(root_fd, rel(p), &st, 0) == 0 ? st.st_size : 0;
    int fd = openat(root_fd, rel(p), (fi->flags & ~O_DIRECT) | O_CREAT, m);
    if (fd < 0)
        return -errno;
    if (fstat(fd, &st) == 0 && st.st_size < old) {
        pthread_mutex_lock(&lock);
        used -= old - st.st_size;
        pthread_mutex_unlock(&lock);
    }
    note_open(fd, fi->flags);
    fi->fh = (uint64_t)fd;
    return 0;
}
static int fs_read(const char* p, char* buf, size_t n, off_t off, struct fuse_file_info* fi)
{
    if (is_ctl(p)) {
        static char text[MAX_NOTED * 520 + 64];
        pthread_mutex_lock(&lock);
        int len = snprintf(text, sizeof text, "%lld\n", failed);
        for (int i = 0; mode == WATCH && i < noted_count; i++) {
            const struct Noted* e = &noted[i];
            if (e->written)
                len += snprintf(text + len, sizeof text - len, "W %s\n", e->path);
            if (e->dirty)
                len += snprintf(text + len, sizeof text - len, "U %s\n", e->path);
            if (e->folder)
                len += snprintf(text + len, sizeof text - len, "D %s\n", e->path);
        }
        int out = 0;
        if (off < len) {
            out = (size_t)(len - off) < n ? (int)(len - off) : (int)n;
            memcpy(buf, text + off, (size_t)out);
        }
        pthread_mutex_unlock(&lock);
        return out;
    }
    static const size_t cycle[] = {4097, 1, 12289, 777, 65537, 4095, 3};
    static unsigned next;
    pthread_mutex_lock(&lock);
    int refuse = mode == READ && under(p) && off < to_b && from_b < off + (long long)n;
    if (refuse)
        failed++;
    if (mode == SHORT && under(p)) {
        const size_t most = cycle[next++ % (sizeof cycle / sizeof cycle[0])];
        if (n > most) {
            n = most;
            failed++;
        }
    }
    pthread_mutex_unlock(&lock);
    if (refuse)
        return -EIO;
    ssize_t r = pread((int)fi->fh, buf, n, off);
    return r < 0 ? -errno : (int)r;
}
static int fs_write(const char* p, const char* buf, size_t n, off_t off, struct fuse_file_info* fi)
{
    if (is_ctl(p)) {
        char line[4200];
        size_t len = n < sizeof line - 1 ? n : sizeof line - 1;
        memcpy(line, buf, len);
        line[len] = 0;
        char what[16] = "", pre[4096] = "/";
        long long a = 0, b = 0;
        int k = sscanf(line, "%15s %4095s %lld %lld", what, pre, &a, &b);
        pthread_mutex_lock(&lock);
        failed = 0;
        strcpy(prefix, pre);
        if (strcmp(what, "read") == 0 && k == 4)
            mode = READ, from_b = a, to_b = b;
        else if (strcmp(what, "write") == 0 && k >= 3)
            mode = WRITE, from_b = a, to_b = k == 4 ? b : -1;
        else if (strcmp(what, "full") == 0 && k >= 3)
            mode = FULL, cap = used + a;
        else if (strcmp(what, "once") == 0 && k == 4)
            mode = ONCE, from_b = a, to_b = b;
        else if (strcmp(what, "rewrite") == 0 && k == 4)
            mode = REWRITE, from_b = a, to_b = b;
        else if (strcmp(what, "close") == 0 && k >= 2)
            mode = CLOSE;
        else if (strcmp(what, "fsync") == 0 && k >= 2)
            mode = FSYNC;
        else if (strcmp(what, "fsynconce") == 0 && k >= 2)
            mode = FSYNCONCE;
        else if (strcmp(what, "short") == 0 && k >= 2)
            mode = SHORT;
        else if (strcmp(what, "mkdir") == 0 && k >= 2)
            mode = MKDIR;
        else if (strcmp(what, "watch") == 0 && k >= 2)
            mode = WATCH, noted_count = 0;
        else
            mode = NONE;
        pthread_mutex_unlock(&lock);
        return (int)n;
    }
    int fd = (int)fi->fh;
    struct stat st;
    pthread_mutex_lock(&lock);
    if (mode == WRITE && under(p) && off + (long long)n > from_b && (to_b < 0 || off < to_b)) {
        failed++;
        pthread_mutex_unlock(&lock);
        return -EIO;
    }
    if (mode == ONCE && failed == 0 && under(p) && off + (long long)n > from_b && off < to_b) {
        failed++;
        pthread_mutex_unlock(&lock);
        return -EIO;
    }
    long long size = fstat(fd, &st) == 0 ? st.st_size : 0;
    long long end = off + (long long)n;
    if (mode == REWRITE && under(p) && size >= to_b && end <= size && off <= from_b && from_b < end) {
        failed++;
        ssize_t r = n > 1 ? pwrite(fd, buf, n - 1, off) : 0;  // the bytes before the last one are taken
        pthread_mutex_unlock(&lock);
        return r < 0 ? -errno : -EIO;
    }
    if (mode == FULL && end > size && used + (end - size) > cap) {
        // write what fits in the space left
        long long room = cap - used + size - off;
        failed++;
        if (room <= 0) {
            pthread_mutex_unlock(&lock);
            return -ENOSPC;
        }
        n = (size_t)room;
        end = off + (long long)n;
    }
    ssize_t r = pwrite(fd, buf, n, off);
    if (r > 0 && off + r > size)
        used += off + r - size;
    if (mode == WATCH && under(p)) {
        struct Noted* e = note_of(p);
        if (e)
            e->written = e->dirty = 1;
    }
    pthread_mutex_unlock(&lock);
    return r < 0 ? -errno : (int)r;
}
static int fs_release(const char* p, struct fuse_file_info* fi)
{
    (void)p;
    if (fi->fh) {
        note_open((int)fi->fh, O_RDONLY);
        close((int)fi->fh);
    }
    return 0;
}
// The close and fsync faults refuse the end of writing of files opened for
// writing.
static int end_refused(const char* p, struct fuse_file_info* fi, int which)
{
    pthread_mutex_lock(&lock);
    const int fd = (int)fi->fh;
    const int once = which == FSYNC && mode == FSYNCONCE;
    int refuse = (mode == which || once) && fd > 0 && fd < MAX_FDS && writable[fd] && p && under(p) &&
                 !(once && failed > 0);
    if (refuse)
        failed++;
    pthread_mutex_unlock(&lock);
    return refuse;
}
static int fs_fsync(const char* p, int data, struct fuse_file_info* fi)
{
    if (!fi->fh)
        return 0;
    if (end_refused(p, fi, FSYNC))
        return -EIO;
    int r = data ? fdatasync((int)fi->fh) : fsync((int)fi->fh);
    pthread_mutex_lock(&lock);
    if (r == 0 && mode == WATCH && under(p)) {
        struct Noted* e = note_of(p);
        if (e)
            e->dirty = 0;
    }
    pthread_mutex_unlock(&lock);
    return r < 0 ? -errno : 0;
}
// A folder's fsync: refused as a file's is, noted under watch.
static int fs_fsyncdir(const char* p, int data, struct fuse_file_info* fi)
{
    (void)data, (void)fi;
    pthread_mutex_lock(&lock);
    int r = 0;
    if ((mode == FSYNC || (mode == FSYNCONCE && failed == 0)) && under(p)) {
        failed++;
        r = -EIO;
    } else if (mode == WATCH && under(p)) {
        struct Noted* e = note_of(p);
        if (e)
            e->folder = 1;
    }
    pthread_mutex_unlock(&lock);
    if (r == 0) {
        int fd = openat(root_fd, rel(p), O_RDONLY | O_DIRECTORY);
        if (fd >= 0) {
            if (fsync(fd) < 0)
                r = -errno;
            close(fd);
        }
    }
    return r;
}
static int fs_flush(const char* p, struct fuse_file_info* fi)
{
    return end_refused(p, fi, CLOSE) ? -EIO : 0;
}
static int fs_statfs(const char* p, struct statvfs* s)
{
    (void)p;
    if (fstatvfs(root_fd, s) < 0)
        return -errno;
    pthread_mutex_lock(&lock);
    if (mode == FULL) {
        long long left = cap > used ? cap - used : 0;
        s->f_bfree = s->f_bavail = (fsblkcnt_t)(left / (long long)s->f_frsize);
    }
    pthread_mutex_unlock(&lock);
    return 0;
}
static int fs_fallocate(const char* p, int m, off_t off, off_t len, struct fuse_file_info* fi)
{
    (void)p;
    if (m)
        return -EOPNOTSUPP;
    struct stat st;
    int r = 0;
    pthread_mutex_lock(&lock);
    long long size = fstat((int)fi->fh, &st) == 0 ? st.st_size : 0;
    long long grow = off + len > size ? off + len - size : 0;
    if (mode == FULL && used + grow > cap) {
        failed++;
        r = -ENOSPC;
    } else if (posix_fallocate((int)fi->fh, off, len) != 0) {
        r = -EIO;
    } else {
        used += grow;
    }
    pthread_mutex_unlock(&lock);
    return r;
}
static int fs_access(const char* p, int m)
{
    if (is_ctl(p))
        return 0;
    return faccessat(root_fd, rel(p), m, 0) < 0 ? -errno : 0;
}
static void* fs_init(struct fuse_conn_info* conn, struct fuse_config* cfg)
{
    (void)conn;
    cfg->direct_io = 1;
    cfg->use_ino = 1;
    cfg->attr_timeout = 0;
    cfg->entry_timeout = 0;
    cfg->negative_timeout = 0;
    return NULL;
}

static const struct fuse_operations ops = {
    .init = fs_init, .getattr = fs_getattr, .readdir = fs_readdir, .mkdir = fs_mkdir, .rmdir = fs_rmdir,
    .unlink = fs_unlink, .rename = fs_rename, .symlink = fs_symlink, .readlink = fs_readlink, .chmod = fs_chmod,
    .chown = fs_chown, .utimens = fs_utimens, .truncate = fs_truncate, .open = fs_open, .create = fs_create,
    .read = fs_read, .write = fs_write, .release = fs_release, .fsync = fs_fsync, .fsyncdir = fs_fsyncdir, .flush = fs_flush,
    .statfs = fs_statfs, .fallocate = fs_fallocate, .access = fs_access,
};

int main(int argc, char** argv)
{
    // faultfs BACKING MOUNTPOINT [fuse options]
    if (argc < 3) {
        fprintf(stderr, "usage: %s BACKING MOUNTPOINT [fuse options]\n", argv[0]);
        return 2;
    }
    root_fd = open(argv[1], O_RDONLY | O_DIRECTORY);
    if (root_fd < 0) {
        perror(argv[1]);
        return 1;
    }
    argv[1] = argv[0];
    return fuse_main(argc - 1, argv + 1, &ops, NULL);
}
