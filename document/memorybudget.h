#pragma once

#include <QString>

// What the system can still give the program, so that a large document or view is refused with
// figures instead of taking the machine down, and how freed memory goes back to the system.
namespace MemoryBudget {

// Bytes the system has available now (MemAvailable), or -1 when it cannot tell.
qint64 availableBytes();
// Makes availableBytes() report bytes (tests); -1 goes back to the real figure.
void setAvailableOverride(qint64 bytes);
// Bytes that may still be allocated, keeping a reserve for the rest of the program; -1 when
// the system cannot tell.
qint64 spareBytes();
// True when bytes more can be allocated, keeping a reserve for the rest of the program.
bool fits(qint64 bytes);
// "1.2 GB" and the like, for messages.
QString formatBytes(qint64 bytes);
// The refusal text: "<what> needs about X, but only Y of memory is available."
QString refusal(const QString& what, qint64 needed);
// The same with the figure that was actually granted (spareBytes(), say) as Y.
QString refusal(const QString& what, qint64 needed, qint64 available);

// Large blocks are mapped and unmapped on their own, so that a closed document's memory goes
// back to the system rather than staying in the heap. Call once at start.
void configureAllocator();
// Returns the heap's free pages to the system (after a document or a view has gone).
void releaseFreeMemory();

} // namespace MemoryBudget
