/*
 * Averages a picture down row by row. Each input column and row is mapped to an output cell by
 * integer scaling. Alpha-weighted channel sums build up for the output row being gathered, and a
 * row of premultiplied pixels is written once its last input row arrives. averagedDown feeds the
 * averager from 16-row bands, each converted to non-premultiplied ARGB32.
 */
#include "support/RowAverager.h"

#include <algorithm>
#include <new>

RowAverager::RowAverager(QSize in, QSize out)
    : m_in(in), m_column(size_t(in.width())), m_columns(size_t(out.width())),
      m_sums(size_t(out.width()) * 4), m_out(out, QImage::Format_ARGB32_Premultiplied)
{
    if (m_out.isNull())
        throw std::bad_alloc();
    for (quint64 x = 0; x < quint64(in.width()); ++x) {
        // The output column is the floor of x·out/in: 5 columns into 2 map to 0,0,0,1,1, so
        // m_columns becomes {3,2}. The 64-bit product cannot overflow.
        m_column[x] = quint32(x * quint64(out.width()) / quint64(in.width()));
        ++m_columns[m_column[x]];
    }
}

qint64 RowAverager::workingBytes(QSize in, QSize out)
{
    return qint64(in.width()) * 4 + qint64(out.width()) * (4 + 32);
}

void RowAverager::addRow(const QRgb *row)
{
    if (m_row >= m_in.height())
        return;
    const int outWidth = m_out.width(), outHeight = m_out.height();
    for (int x = 0; x < m_in.width(); ++x) {
        const QRgb p = row[x];
        quint64 *s = m_sums.data() + 4 * m_column[x];
        const quint64 alpha = qAlpha(p);
        s[0] += qRed(p) * alpha;
        s[1] += qGreen(p) * alpha;
        s[2] += qBlue(p) * alpha;
        s[3] += alpha;
    }
    ++m_rows;
    const quint64 y = quint64(m_row++), height = quint64(m_in.height());
    // Rows use the same mapping. For 5 rows into 2, output row 0 is flushed after y=2, where
    // 3·2/5=1 differs from 0, and output row 1 is flushed at y=4, the last row.
    const bool last = y + 1 == height || int((y + 1) * quint64(outHeight) / height) != m_outRow;
    if (!last)
        return;
    auto *line = reinterpret_cast<QRgb *>(m_out.scanLine(m_outRow));
    for (int x = 0; x < outWidth; ++x) {
        quint64 *s = m_sums.data() + 4 * x;
        const quint64 count = m_rows * m_columns[x];
        const auto mean = [count](quint64 sum, quint64 scale) {
            // This is a rounded division. Colour sums divided by count·255 give the premultiplied
            // value: an opaque red pixel and a clear one give red 128 and alpha 128.
            return uint((sum + count * scale / 2) / (count * scale));
        };
        line[x] = qRgba(mean(s[0], 255), mean(s[1], 255), mean(s[2], 255), mean(s[3], 1));
        s[0] = s[1] = s[2] = s[3] = 0;
    }
    m_rows = 0;
    ++m_outRow;
}

QImage averagedDown(const QImage &image, QSize out)
{
    RowAverager averager(image.size(), out);
    for (int y = 0; y < image.height(); y += averagedBandRows) {
        const int rows = std::min(averagedBandRows, image.height() - y);
        const QImage band =
            image.copy(0, y, image.width(), rows).convertToFormat(QImage::Format_ARGB32);
        if (band.isNull())
            throw std::bad_alloc();
        for (int r = 0; r < rows; ++r)
            averager.addRow(reinterpret_cast<const QRgb *>(band.constScanLine(r)));
    }
    return averager.result();
}
