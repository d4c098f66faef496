#pragma once

#include "curve/sequenceparser.h"
#include "curve/vector3d.h"
#include "document/korviaview.h"
#include "view3d/displaylist.h"

#include <QColor>
#include <QMetaObject>
#include <QOpenGLWidget>

#include <array>
#include <memory>
#include <vector>

class KorviaDoc;
class QKeyEvent;
class QMouseEvent;
class QOpenGLFunctions_2_1;
class QWheelEvent;

// The OpenGL window that shows one document's curve as one placement rule draws it. A rebuild
// walks the chosen range of the sequence through the rule into DisplayList chunks, marks the
// cells of a 50 x 50 grid that the curve passes and centres the view on the minimal circle
// enclosing them; a repaint only draws. Display options are shared by all views.
class PlotView : public QOpenGLWidget, public KorviaView {
    Q_OBJECT

public:
    static constexpr int GRID_SIZE = 50;
    // Occupied cells, row gy = index / GRID_SIZE, column gx = index % GRID_SIZE.
    using CellGrid = std::array<bool, GRID_SIZE * GRID_SIZE>;

    struct Camera {
        float xTrans = 0;
        float yTrans = 0;
        float zTrans = -4000;
        float xRot = 0;
        float yRot = 90;
        float zRot = 0;
    };
    struct Circle {
        float centerX = 0;
        float centerY = 0;
        float radius = 0; // with the margin
    };
    struct Box {
        int width = 0;
        int height = 0;
    };
    // Where the latest rebuild spent its time; the upload is zero when it was deferred.
    struct RebuildTimes {
        double walkMs = 0;
        double circleMs = 0;
        double uploadMs = 0;
    };

    PlotView(std::unique_ptr<SequenceParser> parser, ViewID id, KorviaDoc* doc,
             QWidget* parent = nullptr);
    ~PlotView() override;

    // KorviaView. Window operations act on the frame: the workspace sub-window that holds the
    // view, else the widget itself.
    void updateView() override;
    void refreshView() override;
    void setCaption(const QString& caption) override;
    bool isActiveWindow() override;
    bool close() override;
    void showMaximized() override;
    void setFocus() override;
    using QWidget::setFocus;
    void show() override;
    void installEventFilter(const QObject* filter) override;
    void setGeometry(const QRect& rect) override;
    // Draws the current picture scaled to fit the painter's device, aspect kept.
    void print_contents(QPainter* painter) override;

    // Shared display options.
    static void rotateIncrement();
    static void setAutoRotate(bool on);
    static void setProjection(int p);
    static int getProjection();
    static void setBackgroundColor(int c);
    static void setLineWrap(bool on);
    static bool isLineWrapped();
    static bool isAutoRotate();
    static float getAutoZ();
    static QColor clearColor();

    // The math of the view, without a context.
    // The cell index of one coordinate: floor(s * coord + 24.5), clamped into 0..49 (NaN to 0).
    static int cellIndex(float s, float coord);
    // The minimal circle enclosing the lower-left corners of the occupied cells, widened by
    // the margin gamma * 2 / 50; with no cell, the circle round the whole square of gamma.
    static Circle enclosingCircle(const CellGrid& grid, float gamma);
    // The orthographic box for a circle radius and a window size (a height of 0 counts as 1).
    static Box projectionBox(float circleRadius, int width, int height);
    // The gamma the grid is built with: its magnitude, 1 when it is 0 or not finite.
    static float gridGamma(float gamma);

    std::unique_ptr<Vector3D<float>> endVertex; // last vertex placed by the latest rebuild

    float centerX() const { return m_centerX; }
    float centerY() const { return m_centerY; }
    float circleRadius() const { return m_circleRadius; }
    int orthoWidth() const { return m_orthoWidth; }
    int orthoHeight() const { return m_orthoHeight; }
    int chunkCount() const { return static_cast<int>(displayLists.size()); }
    const DisplayList& chunk(int index) const { return *displayLists.at(index); }
    // Chunks reserved for at construction (DisplayList::numLists of the document's length).
    int reservedChunks() const { return static_cast<int>(displayLists.capacity()); }
    // Chunks drawn by the latest paint, the number of paints so far and the number of
    // repaints the view itself asked for (navigation, refresh, rebuild).
    int drawnChunks() const { return m_drawnChunks; }
    int paintCount() const { return m_paintCount; }
    int repaintRequests() const { return m_repaintRequests; }
    const CellGrid& cells() const { return m_cells; }
    RebuildTimes rebuildTimes() const { return m_times; }
    Camera camera() const;
    void setCamera(const Camera& camera);
    SequenceParser* getParser() const { return parser.get(); }

protected:
    void initializeGL() override;
    void resizeGL(int width, int height) override;
    void paintGL() override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    void initProjection(int width, int height);
    void plotAxis();
    bool renderNuc(int index) const;
    void renderList();
    // The GL functions with the view's context current, or null when it has no context yet.
    QOpenGLFunctions_2_1* currentFunctions(bool& madeCurrent);
    void uploadPending();
    void releaseChunks();
    void cleanupGL();
    QWidget* frame();
    void repaint();

    std::unique_ptr<SequenceParser> parser;
    std::vector<std::unique_ptr<DisplayList>> displayLists;
    int lastX = 0;
    int lastY = 0;
    int lastMidY = 0;
    bool leftDown = false;
    bool rightDown = false;
    bool midDown = false;
    float xTrans = 0;
    float yTrans = 0;
    float zTrans = -4000;
    float xRot = 0;
    float yRot = 90;
    float zRot = 0;
    int m_orthoWidth = 0;
    int m_orthoHeight = 0;
    float m_centerX = 0;
    float m_centerY = 0;
    float m_circleRadius = 0;

    CellGrid m_cells{};
    QOpenGLFunctions_2_1* m_gl = nullptr;
    QMetaObject::Connection m_contextCleanup;
    bool m_built = false;         // a rebuild has run: the curve can be rebuilt from the snapshot
    bool m_rebuildOnInit = false; // the context that held the chunks went away
    int m_drawnChunks = 0;
    int m_paintCount = 0;
    int m_repaintRequests = 0;
    RebuildTimes m_times;

    inline static int projection = 1;
    inline static QColor clear_color = QColor(0, 0, 0);
    inline static bool autoRotate = false;
    inline static float autoZ = 0;
    inline static bool lineWrap = false;
};
