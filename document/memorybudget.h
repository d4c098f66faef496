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
// Bytes of availableBytes() that are kept for the rest of the system and the program: what is
// available minus spareBytes(); -1 when the system cannot tell.
qint64 reserveBytes();
// The refusal text, the one wording of every refusal for memory: "<what> needs about X of
// memory; Y is available and Z of it is kept in reserve for ..., which leaves Y - Z."
QString refusal(const QString& what, qint64 needed);
// The same for a reading bounded by allowed bytes: the text above when allowed is what the
// system can spare, else "<what> needs about X of memory, but it may use only <allowed>."
QString refusal(const QString& what, qint64 needed, qint64 allowed);

// Large blocks are mapped and unmapped on their own, so that a closed document's memory goes
// back to the system rather than staying in the heap. Call once at start.
void configureAllocator();
// Returns the heap's free pages to the system (after a document or a view has gone).
void releaseFreeMemory();

} // namespace MemoryBudget
