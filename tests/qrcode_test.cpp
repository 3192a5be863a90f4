// QR codes against qrcodegen's own encoding, module by module.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "display/qrcode.h"
#include "qrcodegen.h"
#include "ram_fixture.h"

namespace {

// qrcodegen's reference encoding of the same bytes.
std::vector<uint8_t> reference(const std::string &text)
{
    std::vector<uint8_t> work(qrcodegen_BUFFER_LEN_MAX), code(qrcodegen_BUFFER_LEN_MAX);
    memcpy(work.data(), text.data(), text.size());
    EXPECT_TRUE(qrcodegen_encodeBinary(work.data(), text.size(), code.data(), qrcodegen_Ecc_MEDIUM,
                                       qrcodegen_VERSION_MIN, qrcodegen_VERSION_MAX, qrcodegen_Mask_AUTO, true));
    return code;
}

TEST(QrCode, ModulesMatchTheLibrary)
{
    for (const std::string text : {std::string("https://kavoz.example/cart?id=42"), std::string(300, 'k')}) {
        RamBlock b("kavoz-16C");
        const std::vector<uint8_t> ref = reference(text);
        const int n = qrcodegen_getSize(ref.data());
        const int m = 3, size = n * m + 5; // margin 5: offset 2
        b.ram->drawstate->camera_x = -1;
        const int32_t got =
            kavoz_disp_qrcode(b.ram, reinterpret_cast<const uint8_t *>(text.data()), text.size(), 0x001F, size, 10, 20);
        ASSERT_EQ(got, n);
        EXPECT_EQ(b.ram->drawstate->pen, 0x001Fu);
        const int left = 10 + 1 + 2, top = 20 + 2;
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) {
                const uint32_t want = qrcodegen_getModule(ref.data(), j, i) ? 0x001F : 0;
                for (int k = 0; k < m * m; ++k)
                    ASSERT_EQ(b.scr(left + j * m + k % m, top + i * m + k / m), want) << j << "," << i;
            }
        // Nothing outside the code's square.
        int dark_total = 0;
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) dark_total += qrcodegen_getModule(ref.data(), j, i);
        EXPECT_EQ(b.count_not(0), dark_total * m * m);
    }
}

TEST(QrCode, SizesClipAndLimits)
{
    RamBlock b("kavoz-PICO8");
    const std::string text = "hello";
    const int n = qrcodegen_getSize(reference(text).data());
    const auto *bytes = reinterpret_cast<const uint8_t *>(text.data());
    EXPECT_EQ(kavoz_disp_qrcode(b.ram, bytes, text.size(), 8, n - 1, 0, 0), n); // too small: not drawn
    EXPECT_EQ(b.count_not(0), 0);
    EXPECT_EQ(b.ram->drawstate->pen, 8u);
    b.clip(0, 0, n, 128); // the code would end on the clip edge
    EXPECT_EQ(kavoz_disp_qrcode(b.ram, bytes, text.size(), 8, n, 0, 0), n);
    EXPECT_EQ(b.count_not(0), 0);
    b.clip(0, 0, 128, 128);
    EXPECT_EQ(kavoz_disp_qrcode(b.ram, bytes, text.size(), 8, n, 0, 0), n);
    EXPECT_GT(b.count_not(0), 0);

    std::vector<uint8_t> big(KAVOZ_QRCODE_MAX_DATA + 1, 'x');
    EXPECT_EQ(kavoz_disp_qrcode(b.ram, big.data(), big.size(), 8, 100, 0, 0), 0);
    // The byte-mode limit at level medium is below the buffer size: encoding fails.
    EXPECT_EQ(kavoz_disp_qrcode(b.ram, big.data(), KAVOZ_QRCODE_MAX_DATA, 8, 100, 0, 0), 0);
    EXPECT_EQ(kavoz_disp_qrcode(b.ram, big.data(), 2331, 8, 1, 0, 0), 177); // version 40-M holds 2331 bytes
    EXPECT_EQ(kavoz_disp_qrcode(b.ram, nullptr, 0, 8, 1, 0, 0), 21);
}

} // namespace
