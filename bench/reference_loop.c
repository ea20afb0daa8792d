/* The smallest program that does the service's work: the floor that the
 * footprint benchmark measures the service against. */
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

int main(void)
{
    int state[2];
    int fd = open("/dev/buttons", O_RDWR);
    if (fd < 0)
        return 0;
    for (;;) {
        ioctl(fd, 0x80046B03UL, state);
        ioctl(fd, 0x80046B04UL, state);
        ioctl(fd, 0x80046B05UL, state);
        usleep(500000);
    }
}
