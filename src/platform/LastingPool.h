#pragma once

#include <QThreadPool>

// A pool for work the window's thread hands off (renders, decodes, tiles,
// conversions). Never destroyed: work still running when the program ends
// must not hold the end up, as a destroyed pool would wait for it.
inline QThreadPool *lastingPool(int threads)
{
    auto *pool = new QThreadPool;
    pool->setMaxThreadCount(threads);
    return pool;
}
