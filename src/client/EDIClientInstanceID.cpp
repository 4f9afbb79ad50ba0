/*
 * Finds the settings folder and reads the installation's instance identifier from its
 * SETTINGS.XML. The identifier is read under a mutex and cached for the process. AppendInstanceID
 * uses it to qualify service names.
 */
#include "client/EDIClientInstanceID.h"

#include "foundation/config/DataListFileIO.h"
#include "foundation/io/TarvikLibFiles.h"

#include <cstdlib>
#include <mutex>
#include <optional>
#include <pugixml.hpp>

namespace hv {

namespace {
std::mutex instanceMutex;
// The optional separates "not read yet" from "read and empty", so a missing ID is also cached and
// not re-read on each call.
std::optional<std::string> cachedInstanceID;
} // namespace

std::string EDIClientSettingsFolder() {
    // With HVEDICLIENT_HOME=/opt/a the folder is "/opt/a/". An empty value counts as unset, which
    // also makes back() safe below.
    const char* home = std::getenv("HVEDICLIENT_HOME");
    if (home && *home) {
        std::string folder = home;
        if (folder.back() != '/')
            folder += '/';
        return folder;
    }
    return TarvikLib::AppDirectory();
}

std::string ReadInstanceIDFromFile(const std::string& fileName) {
    std::string content;
    try {
        // A missing or unreadable file gives "", the same as no identifier. Only
        // EDataListFileError is caught here.
        if (!DataListReadFile(fileName, content))
            return {};
    } catch (const EDataListFileError&) {
        return {};
    }
    pugi::xml_document doc;
    if (!doc.load_buffer(content.data(), content.size(), pugi::parse_default | pugi::parse_cdata))
        return {};
    pugi::xml_node node = doc.child("EDIClientSettings").child("InstanceID");
    return node ? std::string(node.child_value()) : std::string();
}

std::string GetInstanceID() {
    std::lock_guard<std::mutex> lock(instanceMutex);
    // Stays cached until ResetInstanceIDCache is called.
    if (!cachedInstanceID)
        cachedInstanceID = ReadInstanceIDFromFile(EDIClientSettingsFolder() + "SETTINGS.XML");
    return *cachedInstanceID;
}

std::string AppendInstanceID(const std::string& Name) {
    const std::string id = GetInstanceID();
    // For example, "HVEDIClient" with the ID "site2" becomes "HVEDIClient_site2".
    return id.empty() ? Name : Name + "_" + id;
}

void ResetInstanceIDCache() {
    std::lock_guard<std::mutex> lock(instanceMutex);
    cachedInstanceID.reset();
}

} // namespace hv
