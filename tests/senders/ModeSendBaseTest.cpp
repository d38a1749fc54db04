/*
 * Checks what the base class gives its senders: default message builders and the number
 * conversions for their messages. A small subclass records what would be sent, so no network is
 * needed. Results are compared exactly, without a tolerance, so a change of precision or rounding
 * shows up.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "senders/ModeSendBase.h"

namespace sevrin {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Keeps the base builders and records what reaches Send.
class RecordingSender : public ModeSendBase {
public:
    std::vector<std::string> sent;

protected:
    void Send(std::string message) override { sent.push_back(std::move(message)); }
};

TEST(ModeSendBaseTest, BaseBuildersHandEveryOperationAnEmptyMessage) {
    RecordingSender sender;
    sender.SendHeartbeat();
    sender.SendReady(true);
    sender.SendBallData(BallData{});
    sender.SendClubData(ClubData{});
    // One entry for each call: an empty message is still handed to Send, not filtered out by the
    // base.
    EXPECT_EQ(sender.sent, std::vector<std::string>(4, std::string()));
}

TEST(ModeSendBaseTest, NanToZeroReplacesOnlyNaN) {
    EXPECT_EQ(ModeSendBase::NanToZero(kNaN), 0.0f);
    // 0.0f and -0.0f compare equal, so the sign needs a check of its own.
    EXPECT_FALSE(std::signbit(ModeSendBase::NanToZero(kNaN)));
    const float negativeZero = ModeSendBase::NanToZero(-0.0f);
    EXPECT_EQ(negativeZero, 0.0f);
    EXPECT_TRUE(std::signbit(negativeZero));
    EXPECT_EQ(ModeSendBase::NanToZero(kInf), kInf);
    EXPECT_EQ(ModeSendBase::NanToZero(-kInf), -kInf);
    EXPECT_EQ(ModeSendBase::NanToZero(12.5f), 12.5f);
}

TEST(ModeSendBaseTest, KmhToMphDividesBy161InDouble) {
    EXPECT_EQ(ModeSendBase::KmhToMph(161.0f), 100.0f);
    EXPECT_EQ(ModeSendBase::KmhToMph(0.0f), 0.0f);
    EXPECT_EQ(ModeSendBase::KmhToMph(150.0f), static_cast<float>(150.0 / 1.61));
}

TEST(ModeSendBaseTest, ToInt32TruncatesAndSaturates) {
    struct Case {
        float in;
        int32_t out;
    };
    // Converting a float outside the int32 range is undefined in C++, hence the clamping. Floats
    // just below 2^31 lie 128 apart, so 2147483520 is the last that fits, while 2^31 itself is one
    // too many. -2^31 fits exactly.
    const Case cases[] = {
        {2999.9f, 2999},
        {-250.7f, -250},
        {-0.9f, 0},
        {0.0f, 0},
        {kNaN, 0},
        {-kNaN, 0},
        {kInf, std::numeric_limits<int32_t>::max()},
        {-kInf, std::numeric_limits<int32_t>::min()},
        {3.0e9f, std::numeric_limits<int32_t>::max()},
        {-3.0e9f, std::numeric_limits<int32_t>::min()},
        {2147483648.0f, std::numeric_limits<int32_t>::max()},
        {-2147483648.0f, std::numeric_limits<int32_t>::min()},
        {2147483520.0f, 2147483520},  // the largest float below 2^31
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ModeSendBase::ToInt32(c.in), c.out) << c.in;
    }
}

TEST(ModeSendBaseTest, SpinAxisInDegreesWithSinglePrecisionPi) {
    struct Case {
        float side;
        float back;
        double axis;
    };
    // The axis is the arctangent of side over back spin: -500 / 2500 is -0.2, about -11.31
    // degrees. A NaN on either side makes the whole axis 0; with only the back spin taken as 0,
    // the last row would give 90.
    const Case cases[] = {
        {0.0f, 3000.0f, 0.0},
        {500.0f, 0.0f, 90.0},
        {-500.0f, 2500.0f, -11.309931755065918},
        {1000.0f, 3000.0f, 18.434947967529297},
        {-250.0f, 3000.0f, -4.763641357421875},
        {-500.0f, 2958.0f, -9.594195365905762},
        {kNaN, 3000.0f, 0.0},
        {500.0f, kNaN, 0.0},
    };
    const RecordingSender sender;
    for (const Case& c : cases) {
        // Widening a float to double is exact, so the long literals above match the
        // single-precision result to the last bit.
        EXPECT_EQ(static_cast<double>(sender.SpinAxis(c.side, c.back)), c.axis)
            << c.side << " / " << c.back;
    }
}

}  // namespace
}  // namespace sevrin
