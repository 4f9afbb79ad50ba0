// One transfer through the FTP or SFTP plug-in object, timed; compare.py runs it beside curl and
// OpenSSH's sftp on the same servers.
//
//   transfer_bench ftp  HOST:PORT USER PASSWORD put|get LOCALFILE [DESTFOLDER]
//   transfer_bench sftp HOST PORT KNOWNHOSTS USER PASSWORD put|get LOCALFILE [DESTFOLDER]
//
// put uploads LOCALFILE (stored under its bare name); get downloads the bare name of LOCALFILE
// into DESTFOLDER. Prints the seconds the transfer took; exit code 1 when it failed.
#include "plugins/general/EDIClientScriptPlugInFTP.h"
#include "plugins/general/EDIClientScriptPlugInSFTP.h"
#include "plugins/general/PlugInRunCancel.h"

#include <chrono>
#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    using namespace hv;
    const std::string kind = argc > 1 ? argv[1] : "";
    auto timed = [](auto&& f) {
        const auto t0 = std::chrono::steady_clock::now();
        const bool ok = f();
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        std::printf("%.6f\n", s);
        return ok ? 0 : 1;
    };
    if (kind == "ftp" && argc >= 7) {
        TEDIClientScriptPlugInFTPExecute ftp(nullptr);
        if (!ftp.Connect(argv[2], argv[3], argv[4], true))
            return 1;
        const std::string op = argv[5], local = argv[6];
        const int rc = timed([&] {
            return op == "put" ? ftp.Put(local) : ftp.Get(LocalBareName(local), argc > 7 ? argv[7] : ".");
        });
        ftp.Disconnect();
        return rc;
    }
    if (kind == "sftp" && argc >= 9) {
        TEDIClientScriptPlugInSFTPExecute sftp(nullptr);
        sftp.UseClient(std::make_unique<TSFTPClient>(uint16_t(std::stoi(argv[3])), argv[4]));
        if (!sftp.Connect(argv[2], argv[5], argv[6], false))
            return 1;
        const std::string op = argv[7], local = argv[8];
        const int rc = timed([&] {
            return op == "put" ? sftp.Put(local) : sftp.Get(LocalBareName(local), argc > 9 ? argv[9] : ".");
        });
        sftp.Disconnect();
        return rc;
    }
    std::fprintf(stderr,
                 "usage: transfer_bench ftp HOST:PORT USER PASSWORD put|get FILE [DEST]\n"
                 "       transfer_bench sftp HOST PORT KNOWNHOSTS USER PASSWORD put|get FILE [DEST]\n");
    return 2;
}
