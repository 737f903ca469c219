#pragma once

#include "core/referrals/ReferralSources.h"

#include <QString>

#include <optional>
#include <vector>

// The user's own sources, kept as JSON in QStandardPaths::AppConfigLocation:
// {"sources": [{"owner": ..., "kind": "search" | "ai", "hosts": [...], "utmSources": [...]}]}.
// Written only when the user confirms the dialog, replaced whole.

// The file's path.
QString customSourceFile();

struct CustomSourceRead
{
    std::vector<ReferralSource> sources;
    // Set when the file is there but cannot be used; it is then left as it is.
    std::optional<QString> damage;
};

// Reads `path`: no file is no entry; a file that is no valid list of entries is damaged as a whole.
CustomSourceRead readCustomSources(const QString &path = customSourceFile());
// Writes `sources` to `path` atomically; false with `error` saying why.
bool writeCustomSources(const std::vector<ReferralSource> &sources, QString *error, const QString &path = customSourceFile());

// A host as a user types it, or an address: the host, lower case; empty when it names none.
QString typedHost(const QString &typed);
