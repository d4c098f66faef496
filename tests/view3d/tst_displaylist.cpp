// DisplayList without an OpenGL context: chunk closing, sphere, frustum planes, culling test.

#include "view3d/displaylist.h"

#include "curve/nogapparser.h"

#include <QRandomGenerator>
#include <QTest>

#include <cmath>
#include <limits>

namespace {

Vector3D<float> vertex(float x, float y, float z) {
    Vector3D<float> v;
    v.x = x;
    v.y = y;
    v.z = z;
    return v;
}

// The planes are static in DisplayList, so whatever the last test or data row stored is still
// there for the next. A test that culls calls this first. With both matrices the identity, the
// planes stand at -1 and 1 on each axis.
void setFrustumFromIdentity() {
    const viewmath::Matrix4 identity = viewmath::identity();
    DisplayList::extractFrustum(identity.data(), identity.data());
}

} // namespace

class TestDisplayList : public QObject {
    Q_OBJECT

private slots:
    // The add calls return true for the vertex that fills the chunk. firstVertex places number 1,
    // the loop numbers 2 to VERTEX_MAX - 1, and the last addVertex number VERTEX_MAX. The chunk
    // must then be closed without a call to endList.
    void closesAtVertexMax() {
        DisplayList list;
        list.newList();
        QVERIFY(!list.firstVertex(vertex(0, 0, 7.5f)));
        QCOMPARE(list.getFirstZ(), 7.5f);
        for (int n = 2; n < DisplayList::VERTEX_MAX; ++n) {
            if (list.addVertex(vertex(0, 0, 7.5f + n)))
                QFAIL(qPrintable(QStringLiteral("closed at vertex %1").arg(n)));
        }
        QVERIFY(!list.isClosed());
        QVERIFY(list.addVertex(vertex(0, 0, 1e5f)));
        QVERIFY(list.isClosed());
        QCOMPARE(list.getVertexCount(), DisplayList::VERTEX_MAX);
        // Staged until a context takes it.
        QVERIFY(list.needsUpload());
        QCOMPARE(list.getListId(), 0u);
    }

    // The expected numbers follow n / 30000 + 2 in whole division: 5000000 / 30000 is 166, which
    // gives 168. Negative counts give the same 2 as an empty sequence.
    void numLists_data() {
        QTest::addColumn<long>("n");
        QTest::addColumn<int>("lists");
        QTest::newRow("empty") << 0L << 2;
        QTest::newRow("29999") << 29999L << 2;
        QTest::newRow("30000") << 30000L << 3;
        QTest::newRow("60000") << 60000L << 4;
        QTest::newRow("5 Mbp") << 5000000L << 168;
        // Counts no sequence can have still give a number that can be reserved.
        QTest::newRow("negative") << -5L << 2;
        QTest::newRow("most negative") << std::numeric_limits<long>::min() << 2;
        QTest::newRow("int max") << long(std::numeric_limits<int>::max()) << 71584;
        // Counts above the int range are held at the int maximum: 2147483647 / 30000 is 71582,
        // plus 2 is 71584. Where long has 32 bits this row equals the one before it.
        QTest::newRow("past int") << std::numeric_limits<long>::max() << 71584;
    }
    void numLists() {
        QFETCH(long, n);
        QFETCH(int, lists);
        QCOMPARE(DisplayList::numLists(n), lists);
    }

    // Each plane is four numbers a, b, c, d, with a point on the inner side where a*x + b*y + c*z
    // + d is positive. The normal (a, b, c) has length 1, so that sum is a true distance and can
    // be compared with a sphere's radius.
    void frustumPlanes_data() {
        QTest::addColumn<QList<double>>("projection");
        QTest::addColumn<QList<double>>("modelview");
        QTest::addColumn<QList<double>>("planes"); // right, left, bottom, top, far, near
        const QList<double> identity{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        QTest::newRow("identity") << identity << identity
                                  << QList<double>{-1, 0,  0, 1, 1, 0, 0,  1, 0, 1, 0, 1,
                                                   0,  -1, 0, 1, 0, 0, -1, 1, 0, 0, 1, 1};
        // glOrtho(0, 400, -150, 150, 4, 20000), column-major.
        const double l = 0, r = 400, b = -150, t = 150, n = 4, f = 20000;
        const QList<double> ortho{2 / (r - l),
                                  0,
                                  0,
                                  0,
                                  0,
                                  2 / (t - b),
                                  0,
                                  0,
                                  0,
                                  0,
                                  -2 / (f - n),
                                  0,
                                  -(r + l) / (r - l),
                                  -(t + b) / (t - b),
                                  -(f + n) / (f - n),
                                  1};
        // For the right plane, the fourth matrix row less the first gives (-0.005, 0, 0, 2).
        // Divided by the normal's length 0.005 it becomes (-1, 0, 0, 400), that is x <= 400. The
        // eye looks down negative z, so near is z <= -4 and far is z >= -20000.
        QTest::newRow("ortho box")
            << ortho << identity << QList<double>{-1, 0,  0, 400, 1, 0, 0, 0,     0, 1, 0,  150,
                                                  0,  -1, 0, 150, 0, 0, 1, 20000, 0, 0, -1, -4};
        // The same box seen through a modelview that moves the model by (10, 20, -30).
        QList<double> moved = identity;
        // Elements 12 to 14 of a column-major matrix hold the translation. The planes come out in
        // the model's coordinates, so they move the opposite way: x + 10 <= 400 leaves 390 for the
        // right plane, and z - 30 <= -4 leaves 26 for the near one.
        moved[12] = 10;
        moved[13] = 20;
        moved[14] = -30;
        QTest::newRow("ortho box, moved model")
            << ortho << moved << QList<double>{-1, 0,  0, 390, 1, 0, 0, 10,    0, 1, 0,  170,
                                               0,  -1, 0, 130, 0, 0, 1, 19970, 0, 0, -1, 26};
        // Far along z (250 Mbp at Z 40): the planes keep the unit's precision in double.
        QList<double> far = identity;
        // Floats of this size are 2 apart, so the .25 survives only if the matrices are multiplied
        // and the planes kept in double.
        far[14] = -25000000.25;
        QTest::newRow("ortho box, model far along z")
            << ortho << far << QList<double>{-1, 0, 0, 400,          1, 0,  0,  0,
                                             0,  1, 0, 150,          0, -1, 0,  150,
                                             0,  0, 1, -24980000.25, 0, 0,  -1, 24999996.25};
    }
    void frustumPlanes() {
        QFETCH(QList<double>, projection);
        QFETCH(QList<double>, modelview);
        QFETCH(QList<double>, planes);
        DisplayList::extractFrustum(projection.constData(), modelview.constData());
        for (int p = 0; p < 6; ++p) {
            for (int j = 0; j < 4; ++j) {
                const double got = DisplayList::frustum[p][j];
                const double want = planes[4 * p + j];
                // The tolerance is relative above 1 and absolute below it. At 25 million it is
                // about 0.025, still fine enough to notice a lost .25.
                if (std::fabs(got - want) > 1e-9 * std::max(1.0, std::fabs(want)))
                    QFAIL(qPrintable(QStringLiteral("plane %1 coefficient %2: %3, expected %4")
                                         .arg(p)
                                         .arg(j)
                                         .arg(got)
                                         .arg(want)));
            }
        }
    }

    // With the identity frustum the far plane is z = 1 and the near plane z = -1.
    void sphereBoundary_data() {
        QTest::addColumn<float>("radius");
        QTest::addColumn<bool>("nearSide");
        for (float radius : {0.0f, 0.5f, 3.0f, 1500.0f}) {
            QTest::addRow("near, r %g", double(radius)) << radius << true;
            QTest::addRow("far, r %g", double(radius)) << radius << false;
        }
    }
    // The sphere's centre lies on the z axis, at distance 1 from the four side planes, so only
    // near and far can cull it. With radius 0.5 on the near side the centre is at -1.5, its
    // distance -0.5: culled. One float step inward must already be kept, so the limit itself
    // counts as outside.
    void sphereBoundary() {
        QFETCH(float, radius);
        QFETCH(bool, nearSide);
        setFrustumFromIdentity();
        // Centre exactly radius outside the plane: distance -radius, culled.
        const float outside = nearSide ? -1.0f - radius : 1.0f + radius;
        QVERIFY(!DisplayList::sphereInFrustum(outside, radius));
        const float inward = nearSide
                                 ? std::nextafter(outside, 0.0f)
                                 : std::nextafter(outside, -std::numeric_limits<float>::infinity());
        QVERIFY(DisplayList::sphereInFrustum(inward, radius));
        QVERIFY(DisplayList::sphereInFrustum(0.0f, radius));
    }

    // Comparisons with NaN are false, so the culling test has to ask whether a sphere is outside.
    // Asking whether it is inside would make broken matrices hide the whole curve. The first
    // render shows that the same chunk is culled while the planes are valid.
    void nanRejectsNothing() {
        setFrustumFromIdentity();
        DisplayList list;
        list.newList();
        list.firstVertex(vertex(0, 0, 50));
        list.endList();
        const viewmath::Matrix4 camera = viewmath::identity();
        QVERIFY(!list.render(camera)); // far outside z = 1
        // This overwrites the shared planes and does not restore them, so a later test that needs
        // a frustum must set its own.
        for (auto& plane : DisplayList::frustum)
            plane[3] = std::numeric_limits<double>::quiet_NaN();
        QVERIFY(list.render(camera));
        QVERIFY(list.sphereInFrustum());
    }

    // Closing a chunk that got no vertex must give a zero sphere, not one worked out from a
    // missing first vertex, and leave nothing staged for upload.
    void emptyChunk() {
        DisplayList list;
        list.newList();
        list.setVertexSpacing(0.1);
        list.endList();
        QVERIFY(list.isClosed());
        QCOMPARE(list.getVertexCount(), 0);
        QCOMPARE(list.getRadius(), 0.0);
        QCOMPARE(list.getCenterZ(), 0.0);
        QVERIFY(!list.needsUpload());
    }

    // Five vertices on the axis, one apart: z 0 to 4 from the chunk's origin.
    void sphereOnAxis_data() {
        QTest::addColumn<double>("origin");
        QTest::newRow("origin 0") << 0.0;
        QTest::newRow("origin 10.5") << 10.5;
        QTest::newRow("origin 25000000.1") << 25000000.1;
    }
    // The vertices are given relative to the origin, while getFirstZ and getCenterZ answer in
    // absolute z. The centre is midway, at origin + 2, and the radius 2. It may be slightly larger
    // to absorb rounding, but never smaller, or end vertices could be culled while visible.
    void sphereOnAxis() {
        QFETCH(double, origin);
        DisplayList list;
        list.newList(origin);
        list.setVertexSpacing(1.0);
        list.firstVertex(vertex(0, 0, 0));
        for (int z = 1; z < 5; ++z)
            list.addVertex(vertex(0, 0, float(z)));
        list.endList();
        QCOMPARE(list.getOriginZ(), origin);
        QCOMPARE(list.getFirstZ(), origin);
        QCOMPARE(list.getCenterZ(), origin + 2.0);
        QVERIFY(list.getRadius() >= 2.0);
        QVERIFY(list.getRadius() < 2.0001);
    }

    // The sphere holds every vertex of its chunk, whatever the spread about the axis, the
    // sign of the z step and how far out the chunk lies.
    void sphereHoldsEveryVertex_data() {
        QTest::addColumn<int>("zSetting");
        QTest::addColumn<int>("k");
        QTest::addColumn<int>("count");
        QTest::addColumn<float>("startZ");
        QTest::addColumn<double>("origin"); // the vertices are relative to it
        QTest::newRow("default, full") << 40 << 300 << DisplayList::VERTEX_MAX << 0.0f << 0.0;
        QTest::newRow("flat") << 0 << 300 << 1000 << 0.0f << 0.0;
        QTest::newRow("small step, k 1") << 1 << 1 << 5000 << 0.0f << 0.0;
        QTest::newRow("falling") << -40 << 30 << 20000 << 0.0f << 0.0;
        // Floats near 400000 are 0.03125 apart, so steps of 0.1 cannot be placed exactly and the
        // sphere has to cover the difference. The next row keeps the vertices small and puts the
        // distance in the double origin instead.
        QTest::newRow("far out") << 40 << 300 << DisplayList::VERTEX_MAX << 400000.0f << 0.0;
        QTest::newRow("far out, own origin")
            << 40 << 300 << DisplayList::VERTEX_MAX << 0.0f << 25000000.1;
        QTest::newRow("single") << 40 << 300 << 1 << 5.0f << 0.0;
    }
    void sphereHoldsEveryVertex() {
        QFETCH(int, zSetting);
        QFETCH(int, k);
        QFETCH(int, count);
        QFETCH(float, startZ);
        QFETCH(double, origin);
        NoGapParser rule;
        rule.setGamma(750);
        rule.setZIncrement(zSetting);
        // The fixed seed gives the same bases on each run, so a failure can be repeated.
        QRandomGenerator random(1234);
        Vector3D<float> prev = vertex(0, 0, startZ);
        Vector3D<float> next;
        std::vector<Vector3D<float>> placed;
        DisplayList list;
        list.newList(origin);
        // The spacing has to match the rule's z setting and carries its sign: 40 gives 0.1 per
        // base, -40 gives -0.1.
        list.setVertexSpacing(zSetting * 0.0025);
        for (int n = 0; n < count; ++n) {
            QVERIFY(rule.convertNucleotide(&prev, "ACGT"[random.bounded(4)], k, &next));
            const bool closed = n == 0 ? list.firstVertex(next) : list.addVertex(next);
            QCOMPARE(closed, n + 1 == DisplayList::VERTEX_MAX);
            placed.push_back(next);
            prev = next;
        }
        // A chunk filled to VERTEX_MAX has closed itself; the shorter ones need endList before
        // their sphere is read.
        if (!list.isClosed())
            list.endList();
        const double r = list.getRadius();
        for (const auto& v : placed) {
            // The origin is added in double, since a float sum would lose the fraction at
            // 25000000.1. The check below allows no tolerance: the radius itself must include any
            // margin for rounding.
            const double dz = origin + double(v.z) - list.getCenterZ();
            const double d = std::sqrt(double(v.x) * v.x + double(v.y) * v.y + dz * dz);
            if (d > r)
                QFAIL(qPrintable(QStringLiteral("vertex (%1, %2, %3) is %4 from the centre, "
                                                "radius %5")
                                     .arg(v.x)
                                     .arg(v.y)
                                     .arg(v.z)
                                     .arg(d)
                                     .arg(r)));
        }
    }
};

// No application object is created, as nothing here needs a window or an event loop.
QTEST_APPLESS_MAIN(TestDisplayList)
#include "tst_displaylist.moc"
