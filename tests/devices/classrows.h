#ifndef VX4_TESTS_DEVICES_CLASSROWS_H
#define VX4_TESTS_DEVICES_CLASSROWS_H

#include "devicelib/deviceidtable.h"
#include "devicelib/devicetyperegistry.h"
#include "devicelib/messagedispatcher.h"
#include "devices/devicefamilies.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <memory>
#include <typeindex>
#include <vector>

namespace vx4test {

// Rows of a long table are best written as plain data (numbers, texts, lists
// in static arrays) and turned into their checked form once, in a loop.
template <class T> using List_t = std::initializer_list<T>;

// The list's elements as a vector of T (texts: std::string).
template <class T, class S> std::vector<T> vectorOf(List_t<S> list) {
    return std::vector<T>(list.begin(), list.end());
}

// A registered class built from its type code as the program builds it; null
// when the code has no class.
inline std::unique_ptr<vx4CommLib::MessageDispatcher> buildRegistered(int typeCode, const char *serial) {
    vx4CommLib::registerDeviceFamilies();
    vx4CommLib::DeviceConstructor_t construct = vx4CommLib::deviceConstructor(typeCode);
    return std::unique_ptr<vx4CommLib::MessageDispatcher>(construct ? construct(serial) : nullptr);
}

// Each type code of a row builds the row's class, and the identity table sends
// each identity of the row to one of the row's codes. A row has `type`,
// `typeCodes` and `identities`.
template <class Row> void expectRowsBuildTheirClass(const std::vector<Row> &rows, const char *serial) {
    for (const Row &row : rows) {
        for (int code : row.typeCodes) {
            std::unique_ptr<vx4CommLib::MessageDispatcher> d = buildRegistered(code, serial);
            ASSERT_NE(d, nullptr) << code;
            const vx4CommLib::MessageDispatcher &device = *d;
            EXPECT_EQ(std::type_index(typeid(device)), row.type) << code;
        }
        for (const vx4CommLib::DeviceTuple_t &id : row.identities) {
            const int type = vx4CommLib::findDeviceType(id);
            EXPECT_NE(std::find(row.typeCodes.begin(), row.typeCodes.end(), type), row.typeCodes.end())
                << row.type.name() << " " << id.version << "/" << id.subversion << "/" << id.fwVersion;
        }
    }
}

} // namespace vx4test

#endif
