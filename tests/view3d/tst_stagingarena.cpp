// The staging memory of large walks: blocks from huge-page arenas inside a scope, their pages
// given back as each is freed, the arena unmapped with its last block, from any thread.

#include "document/jobpool.h"
#include "tests/support/residentmemory.h"
#include "view3d/stagingarena.h"

#include <QTest>

#include <cstring>
#include <vector>

namespace {

constexpr std::size_t blockBytes = 480000;

} // namespace

class TestStagingArena : public QObject {
    Q_OBJECT

private slots:
    void blocksOutsideAScopeAreMappingsOfTheirOwn() {
        const std::size_t before = stagingmemory::arenaCount();
        void* block = stagingmemory::allocate(blockBytes);
        std::memset(block, 1, blockBytes);
        QCOMPARE(stagingmemory::arenaCount(), before);
        stagingmemory::deallocate(block, blockBytes);
    }

    void arenaGoesWithItsLastBlockFreedOnAnotherThread() {
        const std::size_t before = stagingmemory::arenaCount();
        std::vector<void*> blocks;
        // Filled on a pool thread, freed on this one.
        const JobHandle filler = JobPool::instance().start([&](JobState&) {
            const stagingmemory::ArenaScope scope;
            // More than one arena's worth, so that the thread moves on to a second.
            for (int i = 0; i < 100; ++i) {
                void* block = stagingmemory::allocate(blockBytes);
                std::memset(block, i, blockBytes);
                blocks.push_back(block);
            }
        });
        filler->wait();
        QVERIFY(stagingmemory::arenaCount() >= before + 2);
        for (std::size_t i = 0; i < blocks.size(); ++i)
            QCOMPARE(static_cast<unsigned char*>(blocks[i])[blockBytes - 1],
                     static_cast<unsigned char>(i));

        // Every other block first: the arenas stay, their pages go.
        const qint64 full = residentBytes();
        for (std::size_t i = 0; i < blocks.size(); i += 2)
            stagingmemory::deallocate(blocks[i], blockBytes);
        QVERIFY(stagingmemory::arenaCount() >= before + 2);
        const qint64 half = residentBytes();
        QVERIFY2(full - half >= qint64(40 * blockBytes / 2),
                 qPrintable(QStringLiteral("%1 -> %2").arg(full).arg(half)));
        // The rest on this thread: nothing is left.
        for (std::size_t i = 1; i < blocks.size(); i += 2)
            stagingmemory::deallocate(blocks[i], blockBytes);
        QCOMPARE(stagingmemory::arenaCount(), before);
    }

    void nestedScopesKeepFillingOneArena() {
        const std::size_t before = stagingmemory::arenaCount();
        void* first = nullptr;
        void* second = nullptr;
        {
            const stagingmemory::ArenaScope outer;
            first = stagingmemory::allocate(blockBytes);
            {
                const stagingmemory::ArenaScope inner;
                second = stagingmemory::allocate(blockBytes);
            }
            QCOMPARE(stagingmemory::arenaCount(), before + 1);
        }
        stagingmemory::deallocate(second, blockBytes);
        QCOMPARE(stagingmemory::arenaCount(), before + 1);
        stagingmemory::deallocate(first, blockBytes);
        QCOMPARE(stagingmemory::arenaCount(), before);
    }
};

QTEST_GUILESS_MAIN(TestStagingArena)
#include "tst_stagingarena.moc"
