#include "ui/window_icon_qt.h"

#include <QPixmap>
#include <QResource>
#include <QString>

#include <png.h>

#include <array>

namespace keyharp {

// libpng reads the pictures rather than QImage: Qt's image reader loads every
// installed image format plugin (GIF, ICO, JPEG and its library) before it
// settles on its own PNG reader, a few milliseconds of every start.
QImage decode_png(std::span<const unsigned char> bytes)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()) == 0)
        return {};
    // ARGB32 keeps each pixel as one 0xAARRGGBB word, so its bytes in memory
    // run B, G, R, A on a little-endian machine.
    image.format = QSysInfo::ByteOrder == QSysInfo::LittleEndian ? PNG_FORMAT_BGRA : PNG_FORMAT_ARGB;
    QImage picture(static_cast<int>(image.width), static_cast<int>(image.height), QImage::Format_ARGB32);
    if (picture.isNull()) {
        png_image_free(&image);
        return {};
    }
    const int read = png_image_finish_read(&image, nullptr, picture.bits(),
                                           static_cast<png_int_32>(picture.bytesPerLine()), nullptr);
    png_image_free(&image);  // finish_read cleans up itself; this only makes sure
    return read != 0 ? picture : QImage();
}

QIcon window_icon()
{
    static constexpr std::array<int, 4> sizes{16, 32, 48, 64};
    QIcon icon;
    for (const int size : sizes) {
        const QResource resource(QStringLiteral(":/keyharp/keyharp-%1.png").arg(size));
        const QByteArray bytes = resource.uncompressedData();
        const QImage picture = decode_png(std::span(reinterpret_cast<const unsigned char*>(bytes.constData()),
                                                    static_cast<std::size_t>(bytes.size())));
        if (!picture.isNull())
            icon.addPixmap(QPixmap::fromImage(picture));
    }
    return icon;
}

}  // namespace keyharp
