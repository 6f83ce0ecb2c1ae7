/*
 * Checks the icon pictures compiled in as resources, through the finished icon and through the
 * decoder alone. The decoder tests fetch raw PNG bytes by size and pass them to decode_png,
 * expecting the same pixels as Qt's reader, or a null image for broken bytes.
 */
#include "ui/window_icon_qt.h"

#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QList>
#include <QSize>
#include <QString>

#include <gtest/gtest.h>

#include <span>

namespace keyharp {
namespace {

// The span only borrows the bytes, so the array must outlive it.
std::span<const unsigned char> bytes_of(const QByteArray& bytes)
{
    return {reinterpret_cast<const unsigned char*>(bytes.constData()), static_cast<std::size_t>(bytes.size())};
}

QByteArray resource(int size)
{
    QFile file(QStringLiteral(":/keyharp/keyharp-%1.png").arg(size));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST(WindowIcon, HasEverySizeItIsShownAt)
{
    const QList<QSize> sizes = window_icon().availableSizes();
    for (const int size : {16, 32, 48, 64})
        EXPECT_TRUE(sizes.contains(QSize(size, size))) << size;
    // With the four sizes found above, the count rules out any extra one.
    EXPECT_EQ(sizes.size(), 4);
}

// Qt's own reader is the reference: a channel order or alpha mix-up in the
// decoding shows as a different pixel somewhere, most of all at the icon's
// half-transparent edges.
TEST(WindowIcon, DecodesEveryPixelAsQtsOwnReaderDoes)
{
    for (const int size : {16, 32, 48, 64}) {
        const QByteArray bytes = resource(size);
        ASSERT_FALSE(bytes.isEmpty()) << size;
        const QImage ours = decode_png(bytes_of(bytes));
        // Converted because Qt's reader may pick another pixel format for the file.
        const QImage qts = QImage::fromData(bytes, "PNG").convertToFormat(QImage::Format_ARGB32);
        // Stops here on a wrong size, since the loops below would read outside a smaller picture.
        ASSERT_EQ(ours.size(), QSize(size, size));
        ASSERT_EQ(ours.format(), QImage::Format_ARGB32);
        int differing = 0, see_through = 0;
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x) {
                differing += ours.pixel(x, y) != qts.pixel(x, y) ? 1 : 0;
                see_through += qAlpha(qts.pixel(x, y)) < 255 ? 1 : 0;
            }
        EXPECT_EQ(differing, 0) << size << " px";
        // Without see-through pixels the comparison would say nothing about alpha.
        EXPECT_GT(see_through, 0) << "the picture should have transparent corners";
    }
}

TEST(WindowIcon, BytesThatAreNoPngGiveANullImage)
{
    const QByteArray whole = resource(16);
    // The halved file is the case that can pass the header read and fail only in the pixel data,
    // after decode_png has allocated its picture.
    const QByteArray cases[] = {
        QByteArray(),
        QByteArray("not a picture at all"),
        whole.left(whole.size() / 2),  // cut off in the middle of its data
    };
    for (const QByteArray& bytes : cases)
        EXPECT_TRUE(decode_png(bytes_of(bytes)).isNull()) << bytes.size() << " bytes";
}

}  // namespace
}  // namespace keyharp
