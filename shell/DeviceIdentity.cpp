/*
 * Gathers short identifying texts from the host name, the firmware files under sysfs and the list
 * of network interfaces. The description comes from a fixed folder through describeFromFolder,
 * while getDeviceMACaddress builds on getMACaddress and formatMACaddress and keeps the last
 * address in a static string.
 */
#include "shell/DeviceIdentity.h"

#include <ifaddrs.h>
#include <limits.h>
#include <net/if.h>
#include <netpacket/packet.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "engine/CCLog.h"

namespace {

const char* const kDmiFolder = "/sys/class/dmi/id";
// As many adapters as the address query has room for; more counts as a failure.
constexpr size_t kMaxAdapters = 16;

std::string sLastMACaddress;

// A sysfs value up to its first newline; "" when the file cannot be read.
std::string readFirstLine(const std::string& path) {
    std::ifstream f(path);
    if (!f) return "";
    std::string line;
    std::getline(f, line);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.pop_back();
    if (line.size() > 1024) line.resize(1024);
    return line;
}

}  // namespace

std::string DeviceIdentity::getComputerName() {
    char name[HOST_NAME_MAX + 1] = {};
    // The length passed leaves out the last byte of the zeroed buffer, so the name stays
    // terminated even if it is truncated.
    if (gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') {
        cocos2d::log("Can't get computer name!");
        return "";
    }
    return name;
}

std::string DeviceIdentity::describeFromFolder(const std::string& dmiFolder) {
    struct stat st;
    if (stat(dmiFolder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return "linux device";
    // An unreadable file leaves its side empty, so a folder without both files yields just "-".
    return readFirstLine(dmiFolder + "/sys_vendor") + "-" + readFirstLine(dmiFolder + "/product_name");
}

std::string DeviceIdentity::getDeviceDescription() { return describeFromFolder(kDmiFolder); }

std::string DeviceIdentity::formatMACaddress(const unsigned char bytes[6]) {
    // Room for twelve digits and the terminating zero: the bytes 00 1A 2B 03 04 05 give
    // "001A2B030405".
    char text[13];
    snprintf(text, sizeof text, "%02X%02X%02X%02X%02X%02X", bytes[0], bytes[1], bytes[2], bytes[3], bytes[4], bytes[5]);
    return text;
}

std::string DeviceIdentity::getMACaddress() {
    struct ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return "";
    struct Adapter {
        int index;
        unsigned char address[6];
    };
    std::vector<Adapter> adapters;
    for (struct ifaddrs* a = list; a; a = a->ifa_next) {
        // An interface is listed once per address, and only its AF_PACKET entry carries the
        // hardware address; ifa_addr may be null.
        if (!a->ifa_addr || a->ifa_addr->sa_family != AF_PACKET) continue;
        if (a->ifa_flags & IFF_LOOPBACK) continue;
        const auto* ll = reinterpret_cast<const struct sockaddr_ll*>(a->ifa_addr);
        if (ll->sll_halen != 6) continue;
        if (std::all_of(ll->sll_addr, ll->sll_addr + 6, [](unsigned char b) { return b == 0; })) continue;
        Adapter ad;
        ad.index = ll->sll_ifindex;
        std::copy(ll->sll_addr, ll->sll_addr + 6, ad.address);
        adapters.push_back(ad);
    }
    // The addresses have been copied by now, so the list can go before either return.
    freeifaddrs(list);
    if (adapters.empty() || adapters.size() > kMaxAdapters) return "";
    // The lowest interface index wins whatever the list order: of indexes 3 and 2, the adapter
    // with 2 is taken.
    auto first = std::min_element(adapters.begin(), adapters.end(),
                                  [](const Adapter& x, const Adapter& y) { return x.index < y.index; });
    return formatMACaddress(first->address);
}

std::string DeviceIdentity::getDeviceMACaddress() {
    sLastMACaddress = getMACaddress();
    return "macAddress=" + sLastMACaddress;
}
