#pragma once

#include "document/featurelist.h"

#include <QString>

// One source of a document's features: the sequence file's own FEATURES table, or an
// annotation file added to the document.
struct FeatureTrack {
    QString name; // the annotation file's name; empty for the sequence file's own features
    QString path; // the annotation file's path; empty for the sequence file's own features
    FeatureList features;
};
