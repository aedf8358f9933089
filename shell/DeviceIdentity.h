#pragma once

#include <string>

#include "engine/Lifetime.h"
#include "shell/base/MyBaseObject.h"

// Short texts that describe the machine: its host name, the firmware's vendor and product,
// and the hardware address of its first network adapter. Every failure yields an empty part.
class DeviceIdentity : public MyBaseObject {
public:
    DeviceIdentity() = default;
    ~DeviceIdentity() override { oLifetime.end(); }
    // Ends with the object (Lua handles read it).
    const Lifetime& lifetime() const { return oLifetime; }

    // The host name; "" with the log line "Can't get computer name!" on failure.
    static std::string getComputerName();
    // Vendor + "-" + product from the firmware's system information; "linux device" when the
    // information is not available at all.
    static std::string getDeviceDescription();
    // The first non-loopback adapter's address as twelve upper-case hex digits; "" when none.
    static std::string getMACaddress();
    // "macAddress=" + getMACaddress() (the address is also kept for later reads).
    static std::string getDeviceMACaddress();

    // The pieces above, over given sources (tests): the description from a folder holding
    // "sys_vendor" and "product_name" ("linux device" when the folder is missing), and six
    // address bytes as twelve upper-case hex digits.
    static std::string describeFromFolder(const std::string& dmiFolder);
    static std::string formatMACaddress(const unsigned char bytes[6]);

private:
    Lifetime oLifetime;
};
