/*
 * Runs a serial link on termios. Open takes the device exclusively and sets it to raw 8N1 with
 * hardware flow control. Read and Write loop over non-blocking calls and poll in slices of at most
 * 50 ms, so a cancel request is seen quickly. Close lowers DTR before it closes. Every byte that
 * moves is handed to the attached logs. A hang-up seen by Read, or a hard write error, closes the
 * descriptor without touching DTR and raises ESerialPortClosed; after that IsOpen is false.
 */
#include "plugins/async/SerialPort.h"

#include "plugins/async/SerialLogs.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace hv {

namespace {

// How often a wait looks at the cancel request.
constexpr int CancelSliceMs = 50;

// Only these six rates are accepted; any other value throws before the device is opened.
speed_t SpeedOf(int baud) {
    switch (baud) {
    case 9600:
        return B9600;
    case 19200:
        return B19200;
    case 38400:
        return B38400;
    case 57600:
        return B57600;
    case 115200:
        return B115200;
    case 230400:
        return B230400;
    default:
        throw ESerialPortError("Unsupported baud rate " + std::to_string(baud));
    }
}

std::string Reason() {
    return std::strerror(errno);
}

using TClock = std::chrono::steady_clock;

} // namespace

int MsLeft(std::chrono::steady_clock::time_point Until) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(Until - TClock::now()).count();
    return int(std::max<int64_t>(left, 0));
}

TSerialPort::~TSerialPort() {
    Close();
}

void TSerialPort::Open(const std::string& Path, int Baud) {
    // Closing first lets Open switch devices; the old port drops DTR even when the new open then
    // fails.
    Close();
    const speed_t speed = SpeedOf(Baud);
    // O_NONBLOCK keeps the open from waiting for carrier and makes reads and writes return at
    // once. O_NOCTTY keeps the device from becoming the process's controlling terminal.
    int fd = ::open(Path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        throw ESerialPortError("Cannot open serial port " + Path + ": " + Reason());
    if (!::isatty(fd)) {
        ::close(fd);
        throw ESerialPortError("Not a serial port: " + Path);
    }
    // LOCK_NB makes a second holder fail at once with "is in use" instead of waiting for the lock.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        throw ESerialPortError("Serial port " + Path + " is in use");
    }
    (void)::ioctl(fd, TIOCEXCL); // keeps out opens that do not take the lock (best effort)
    termios tio{};
    if (::tcgetattr(fd, &tio) != 0) {
        ::close(fd);
        throw ESerialPortError("Cannot read the settings of serial port " + Path + ": " + Reason());
    }
    ::cfmakeraw(&tio);
    tio.c_cflag &= ~(CSIZE | PARENB | CSTOPB);
    tio.c_cflag |= CS8 | CREAD | CLOCAL | CRTSCTS;
    tio.c_iflag &= ~(IXON | IXOFF | IXANY);
    // VMIN 1 and VTIME 0 leave all timing to poll, since the descriptor is non-blocking.
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VTIME] = 0;
    ::cfsetispeed(&tio, speed);
    ::cfsetospeed(&tio, speed);
    if (::tcsetattr(fd, TCSANOW, &tio) != 0) {
        // a pseudo-terminal refuses some flags: raw 8N1 without them still serves
        tio.c_cflag &= ~CRTSCTS;
        if (::tcsetattr(fd, TCSANOW, &tio) != 0) {
            ::close(fd);
            throw ESerialPortError("Cannot set up serial port " + Path + ": " + Reason());
        }
    }
    // Raises DTR and RTS so the modem sees the host as ready; errors are ignored so that a
    // pseudo-terminal still works.
    int bits = TIOCM_DTR | TIOCM_RTS;
    (void)::ioctl(fd, TIOCMBIS, &bits);
    FFd = fd;
    FPath = Path;
}

void TSerialPort::Close() {
    if (FFd < 0)
        return;
    int bits = TIOCM_DTR;
    (void)::ioctl(FFd, TIOCMBIC, &bits);
    ::close(FFd); // releases the lock
    FFd = -1;
}

// Unlike Close, it leaves DTR alone, because the line is already gone.
void TSerialPort::MarkClosed() {
    if (FFd >= 0) {
        ::close(FFd);
        FFd = -1;
    }
}

size_t TSerialPort::Read(uint8_t* buf, size_t max, int timeoutMs) {
    // A negative timeout counts as 0, which still makes one read attempt before returning 0.
    const auto until = TClock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
    for (;;) {
        if (FFd < 0)
            throw ESerialPortClosed("Serial port " + FPath + " is not open");
        if (CancelRequested())
            throw ESerialCancelled("Serial port " + FPath + ": the wait was cancelled");
        ssize_t n = ::read(FFd, buf, max);
        if (n > 0) {
            if (FLogs)
                FLogs->Data(false, buf, size_t(n));
            return size_t(n);
        }
        // EAGAIN means nothing has arrived yet and EINTR means the call was interrupted; both fall
        // through to the bounded wait below, and any other outcome ends the port.
        if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
            // EIO: the other side of a pseudo-terminal closed; 0: a hang-up
            MarkClosed();
            throw ESerialPortClosed("Serial port " + FPath + " was closed by the other side");
        }
        const int left = MsLeft(until);
        if (left == 0)
            return 0;
        pollfd p{FFd, POLLIN, 0};
        // Waits for data at most 50 ms at a time. With 120 ms left, the poll sleeps up to 50 ms,
        // then the loop checks for a cancel, reads and polls again.
        int r = ::poll(&p, 1, std::min(left, CancelSliceMs));
        // A hang-up or error with no pending data means the peer is gone. When POLLIN is still
        // set, the next read drains what is left first.
        if (r > 0 && (p.revents & (POLLHUP | POLLERR)) && !(p.revents & POLLIN)) {
            MarkClosed();
            throw ESerialPortClosed("Serial port " + FPath + " was closed by the other side");
        }
    }
}

void TSerialPort::Write(const uint8_t* data, size_t size, int timeoutMs) {
    const auto until = TClock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
    size_t done = 0;
    while (done < size) {
        if (FFd < 0)
            throw ESerialPortClosed("Serial port " + FPath + " is not open");
        if (CancelRequested())
            throw ESerialCancelled("Serial port " + FPath + ": the wait was cancelled");
        // Partial writes happen under flow control; the loop sends the rest and logs only the
        // bytes actually written.
        ssize_t n = ::write(FFd, data + done, size - done);
        if (n > 0) {
            if (FLogs)
                FLogs->Data(true, data + done, size_t(n));
            done += size_t(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR) {
            MarkClosed();
            throw ESerialPortClosed("Serial port " + FPath + " cannot be written: " + Reason());
        }
        const int left = MsLeft(until);
        // The deadline is checked only after a write that made no progress.
        if (left == 0)
            throw ESerialPortError("Serial port " + FPath + ": time-out writing (flow control held)");
        pollfd p{FFd, POLLOUT, 0};
        (void)::poll(&p, 1, std::min(left, CancelSliceMs));
    }
}

// Only received input is flushed; bytes queued for output still go out.
void TSerialPort::Purge() {
    if (FFd >= 0)
        (void)::tcflush(FFd, TCIFLUSH);
}

} // namespace hv
