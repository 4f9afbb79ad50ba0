// One end of a transfer over a serial line, for compare.py:
//   modem_bench send zmodem|ymodem|ymodem-g LINE FILE...
//   modem_bench receive zmodem|ymodem|ymodem-g LINE DEST
// Exit code 0 when the transfer ended well. HV_YMODEM_ANSWER_GAP_US sets the Ymodem sender's
// starting answer gap (TTransferOptions::AnswerGapUs), for trying other values against rz.
#include "plugins/async/SerialPort.h"
#include "plugins/async/Ymodem.h"
#include "plugins/async/Zmodem.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    if (argc < 5) {
        std::fprintf(stderr, "usage: modem_bench send|receive zmodem|ymodem|ymodem-g LINE FILE...|DEST\n");
        return 3;
    }
    const std::string dir = argv[1], proto = argv[2];
    try {
        hv::TSerialPort port;
        port.Open(argv[3]);
        hv::TTransferOptions o;
        if (const char* gap = std::getenv("HV_YMODEM_ANSWER_GAP_US"))
            o.AnswerGapUs = std::atoi(gap);
        bool ok;
        std::string error;
        if (dir == "send") {
            std::vector<std::string> files(argv + 4, argv + argc);
            if (proto == "zmodem") {
                hv::TZmodem z(port, o, {});
                ok = z.Send(files);
                error = z.LastError();
            } else {
                hv::TYmodem y(port, o, {}, proto == "ymodem-g");
                ok = y.Send(files);
                error = y.LastError();
            }
        } else {
            std::vector<std::string> got;
            if (proto == "zmodem") {
                hv::TZmodem z(port, o, {});
                ok = z.Receive(argv[4], got);
                error = z.LastError();
            } else {
                hv::TYmodem y(port, o, {}, proto == "ymodem-g");
                ok = y.Receive(argv[4], got);
                error = y.LastError();
            }
        }
        if (!ok)
            std::fprintf(stderr, "%s\n", error.c_str());
        return ok ? 0 : 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 2;
    }
}
