#pragma once

#include "view3d/plotview.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QOpenGLContext>
#include <QOpenGLFunctions>

namespace bench {

// A 3D view whose paints the GL benchmarks time one at a time.
class BenchView : public PlotView {
public:
    using PlotView::PlotView;
    void rebuild() { static_cast<KorviaView*>(this)->update(); }
    // One paint with the context current, finished on the GL side.
    double paintMs() {
        makeCurrent();
        QElapsedTimer t;
        t.start();
        paintGL();
        context()->functions()->glFinish();
        const double ms = double(t.nsecsElapsed()) / 1e6;
        doneCurrent();
        return ms;
    }
};

// Lets the queued events (resizes, paints) through.
inline void settle() {
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

} // namespace bench
