// Seam: the installed implementation of a service front, or its null one.
#include <gtest/gtest.h>

#include "Base/Seam.h"

namespace {

class Greeter {
public:
    virtual ~Greeter() = default;
    virtual int Greet() = 0;
};

class NullGreeter : public Greeter {
public:
    int Greet() override { return 0; }
};

class FixedGreeter : public Greeter {
public:
    explicit FixedGreeter(int value) : mValue(value) {}
    int Greet() override { return mValue; }
    int mValue;
};

using GreeterSeam = Seam<Greeter, NullGreeter>;

TEST(Seam, NullUntilInstalledAndAgainAfterInstallingNull) {
    EXPECT_FALSE(GreeterSeam::IsInstalled());
    EXPECT_EQ(&GreeterSeam::Get(), &GreeterSeam::Null());
    EXPECT_EQ(GreeterSeam::Get().Greet(), 0);

    FixedGreeter one(1);
    GreeterSeam::Install(&one);
    EXPECT_TRUE(GreeterSeam::IsInstalled());
    EXPECT_EQ(&GreeterSeam::Get(), &one);
    EXPECT_EQ(GreeterSeam::Get().Greet(), 1);

    GreeterSeam::Install(nullptr);
    EXPECT_FALSE(GreeterSeam::IsInstalled());
    EXPECT_EQ(GreeterSeam::Get().Greet(), 0);
}

TEST(Seam, ScopesNestAndPutBackWhatWasInstalled) {
    FixedGreeter outer(1), inner(2);
    {
        SeamScope<GreeterSeam> a(&outer);
        EXPECT_EQ(GreeterSeam::Get().Greet(), 1);
        {
            SeamScope<GreeterSeam> b(&inner);
            EXPECT_EQ(GreeterSeam::Get().Greet(), 2);
            {
                SeamScope<GreeterSeam> c(nullptr);  // the null one for a while
                EXPECT_FALSE(GreeterSeam::IsInstalled());
                EXPECT_EQ(GreeterSeam::Get().Greet(), 0);
            }
            EXPECT_EQ(&GreeterSeam::Get(), &inner);
        }
        EXPECT_EQ(&GreeterSeam::Get(), &outer);
    }
    EXPECT_FALSE(GreeterSeam::IsInstalled()) << "the null one again after the outermost scope";
}

}  // namespace
