/*
 * Checks an object whose interface handles never own it. Five shared handles to IProgress all
 * reach the same helper, and releasing them leaves it alive, while lookups of an interface it
 * lacks give null. Only the owner's explicit delete ends it, as the destructor flag shows.
 */
#include "foundation/InterfacedObjectNoRef.h"

#include <gtest/gtest.h>

#include <vector>

namespace hv {
namespace {

class IProgress {
public:
    virtual ~IProgress() = default;
    virtual void Step() = 0;
};

class IOther {
public:
    virtual ~IOther() = default;
};

class TUpdateHelper : public TTarvikInterfacedObjectNoRef, public IProgress {
public:
    explicit TUpdateHelper(bool& destroyed) : FDestroyed(destroyed) {}
    ~TUpdateHelper() override { FDestroyed = true; }
    void Step() override { ++Steps; }
    int Steps = 0;

private:
    bool& FDestroyed;
};

TEST(TarvikInterfacedObjectNoRef, ReferencesNeverFreeTheObject) {
    bool destroyed = false;
    auto* helper = new TUpdateHelper(destroyed);
    {
        std::vector<std::shared_ptr<IProgress>> holders;
        for (int i = 0; i < 5; ++i)
            holders.push_back(helper->AsInterface<IProgress>());
        for (auto& h : holders)
            h->Step();
        // Dropping every handle is the point of the test: an object that counted its references
        // would be destroyed here.
        holders.clear();
    }
    EXPECT_FALSE(destroyed);
    EXPECT_EQ(helper->Steps, 5);
    EXPECT_EQ(helper->QueryInterface<IProgress>(), static_cast<IProgress*>(helper));
    EXPECT_EQ(helper->QueryInterface<IOther>(), nullptr);
    EXPECT_EQ(helper->AsInterface<IOther>(), nullptr);
    delete helper; // the owner frees it
    EXPECT_TRUE(destroyed);
}

} // namespace
} // namespace hv
