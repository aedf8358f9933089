/*
 * Checks the host name, network address and device description against both the running machine
 * and fixed input. Live values differ by machine, so they are compared with the system's own
 * answer or tested for their form. Fixed bytes and temporary folders then pin down the exact
 * formatting.
 */
#include <gtest/gtest.h>
#include <limits.h>
#include <unistd.h>

#include <cctype>

#include "shell/DeviceIdentity.h"
#include "support/TestSupport.h"

TEST(DeviceIdentity, ComputerNameIsTheHostName) {
    // The last byte stays zero because gethostname is given one byte less, so a cut-off name is
    // still terminated.
    char host[HOST_NAME_MAX + 1] = {};
    ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
    EXPECT_FALSE(DeviceIdentity::getComputerName().empty());
    EXPECT_EQ(DeviceIdentity::getComputerName(), host);
}

TEST(DeviceIdentity, AddressIsTwelveUpperCaseHexDigitsOrEmpty) {
    std::string mac = DeviceIdentity::getMACaddress();
    // An empty address is a valid answer, so the form is tested when there is one.
    if (!mac.empty()) {
        ASSERT_EQ(mac.size(), 12u);
        for (char c : mac) EXPECT_TRUE(isdigit(static_cast<unsigned char>(c)) || (c >= 'A' && c <= 'F')) << mac;
        EXPECT_NE(mac, "000000000000");
    }
    EXPECT_EQ(DeviceIdentity::getDeviceMACaddress(), "macAddress=" + mac);

    const unsigned char bytes[6] = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};
    EXPECT_EQ(DeviceIdentity::formatMACaddress(bytes), "001A2B3C4D5E");
    const unsigned char high[6] = {0xFF, 0xab, 0x01, 0x00, 0x10, 0xc0};
    EXPECT_EQ(DeviceIdentity::formatMACaddress(high), "FFAB010010C0");
}

TEST(DeviceIdentity, DescriptionFromTheFirmwareFiles) {
    nuvtest::TempDir dir;
    struct Case {
        const char* vendor;   // null: no file
        const char* product;  // null: no file
        std::string expected;
    };
    // The first line of each file counts, without trailing spaces, and the dash stays when a side
    // is missing.
    const Case cases[] = {
        {"Vendor\n", "Product\n", "Vendor-Product"},
        {"Vendor\n", nullptr, "Vendor-"},
        {nullptr, "Product", "-Product"},
        {nullptr, nullptr, "-"},
        {"Two Words Inc.\nsecond line\n", "Box 9000 \n", "Two Words Inc.-Box 9000"},
    };
    int n = 0;
    for (const Case& k : cases) {
        std::string folder = dir / ("dmi" + std::to_string(++n));
        nuvtest::makeDirs(folder);
        if (k.vendor) nuvtest::writeFile(folder + "/sys_vendor", k.vendor);
        if (k.product) nuvtest::writeFile(folder + "/product_name", k.product);
        EXPECT_EQ(DeviceIdentity::describeFromFolder(folder), k.expected);
    }
    // A missing folder gives a fixed text, unlike an existing empty folder, which gives "-".
    EXPECT_EQ(DeviceIdentity::describeFromFolder(dir / "absent"), "linux device");
    EXPECT_FALSE(DeviceIdentity::getDeviceDescription().empty());
}
