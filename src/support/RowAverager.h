#pragma once

#include <QImage>
#include <QSize>
#include <vector>

// A picture averaged down to a smaller size as its rows come, top to bottom:
// what it takes is one row's sums and the result, never the whole picture.
// Colour is weighted by alpha, so that clear pixels lend none of theirs.
class RowAverager
{
public:
    // `out` no larger than `in` either way, neither empty. Throws
    // std::bad_alloc when the result cannot be had.
    RowAverager(QSize in, QSize out);

    // The next row: in.width() pixels, not premultiplied.
    void addRow(const QRgb *row);
    // Once every row has come: premultiplied.
    QImage result() const { return m_out; }

    // What averaging to `out` takes besides the result.
    static qint64 workingBytes(QSize in, QSize out);

private:
    QSize m_in;
    std::vector<quint32> m_column;  // the output column of each input column
    std::vector<quint32> m_columns; // input columns in each output column
    std::vector<quint64> m_sums;
    QImage m_out;
    int m_row = 0;
    int m_outRow = 0;
    quint64 m_rows = 0; // input rows in the output row being gathered
};

// `image` averaged down to `out` a band of rows at a time, each band turned
// to 32 bits on its own: what it takes is the band and the result besides
// the image, whatever its format. Throws std::bad_alloc as RowAverager.
QImage averagedDown(const QImage &image, QSize out);
// The rows of one band.
constexpr int averagedBandRows = 16;
