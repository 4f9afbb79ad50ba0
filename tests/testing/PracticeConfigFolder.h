/*
 * Writes a small practice configuration folder for tests: server settings with every port set to
 * 0, two clients of which only one is accepted, a lab profile with its script and tokens, cloud
 * settings, and an update package of random bytes.
 */
#pragma once
// A complete configuration folder as a person would write it.
#include "PracticeTestFiles.h"

namespace hv::practicetest {

inline void WriteConfigFolder(const std::filesystem::path& c) {
    WriteFile(c / "server.ini", "[Server]\nHTTPPort=0\nTCPPort=0\nSuperTCPPort=0\nChunkSize=1000\n");
    WriteFile(c / "clients.ini",
              "; the practice's clients\n[C1]\nPassword=pa55-word\nAccept=yes\nProfiles=LAB\n"
              "[C2]\nPassword=x\nAccept=no\n");
    // The \\n in ListenerPlugInOptions is written to the file as a backslash and an n, so both
    // plug-in options stay on one ini line.
    WriteFile(c / "profiles" / "LAB.ini",
              "[Profile]\nName=Lab results\nInterval=45\nScriptFile=LAB.pas\n"
              "ListenerPlugInOptions=Port=2575\\nAck=yes\n[Tokens]\nHost=lab.test\n"
              "User=me\n");
    WriteFile(c / "profiles" / "LAB.pas", "begin\r\n  Log('{Host}');\r\nend.");
    WriteFile(c / "cloud.ini", "[Cloud]\nHost=cloud.test\nPort=8443\nCustomerID=CU\n");
    WriteFile(c / "updates" / "updates.ini", "[Updates]\nApplication=app.zip\nNoUpdate=false\n");
    WriteFile(c / "updates" / "app.zip", RandomBytes(2500, 9));
}

} // namespace hv::practicetest
