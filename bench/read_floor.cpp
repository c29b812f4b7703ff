// The floor of a tag probe: opens each file named on the command line and reads its first 4 KiB
// and its last 256 bytes, as little as any reader of ID3v2 and ID3v1 tags must; prints a sum of
// the bytes so that nothing is left out.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

int main(int argc, char** argv) {
    unsigned long sum = 0;
    char head[4096], tail[256];
    for (int i = 1; i < argc; ++i) {
        const int fd = ::open(argv[i], O_RDONLY | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat st {};
        if (::fstat(fd, &st) == 0) {
            const ssize_t h = ::pread(fd, head, sizeof head, 0);
            const off_t at = st.st_size > 256 ? st.st_size - 256 : 0;
            const ssize_t t = ::pread(fd, tail, sizeof tail, at);
            if (h > 0) sum += static_cast<unsigned char>(head[h - 1]);
            if (t > 0) sum += static_cast<unsigned char>(tail[t - 1]);
        }
        ::close(fd);
    }
    std::printf("%lu\n", sum);
}
