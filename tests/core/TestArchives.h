#pragma once

#include <QFile>
#include <QString>

#include <archive.h>
#include <archive_entry.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Writes compressed files with libarchive's writer, in the test's own process.
namespace TestArchives {

enum class Kind { Gzip, Bzip2, Xz, Zip };

struct Entry
{
    std::string name;
    std::string bytes;
    bool folder = false;
};

// Writes `entries` to `path`: a zip holds them all, the other kinds compress the one entry's bytes.
inline void write(const QString &path, Kind kind, const std::vector<Entry> &entries)
{
    archive *a = archive_write_new();
    switch (kind) {
    case Kind::Gzip: archive_write_add_filter_gzip(a); break;
    case Kind::Bzip2: archive_write_add_filter_bzip2(a); break;
    case Kind::Xz: archive_write_add_filter_xz(a); break;
    case Kind::Zip: break;
    }
    if (kind == Kind::Zip)
        archive_write_set_format_zip(a);
    else
        archive_write_set_format_raw(a);
    ASSERT_EQ(archive_write_open_filename(a, QFile::encodeName(path).constData()), ARCHIVE_OK)
            << archive_error_string(a);
    for (const Entry &e : entries) {
        archive_entry *entry = archive_entry_new();
        archive_entry_set_pathname(entry, e.name.c_str());
        archive_entry_set_filetype(entry, e.folder ? AE_IFDIR : AE_IFREG);
        archive_entry_set_perm(entry, e.folder ? 0755 : 0644);
        archive_entry_set_size(entry, e.folder ? 0 : la_int64_t(e.bytes.size()));
        ASSERT_EQ(archive_write_header(a, entry), ARCHIVE_OK) << archive_error_string(a);
        if (!e.folder) {
            ASSERT_EQ(archive_write_data(a, e.bytes.data(), e.bytes.size()), la_ssize_t(e.bytes.size()));
        }
        archive_entry_free(entry);
    }
    ASSERT_EQ(archive_write_close(a), ARCHIVE_OK) << archive_error_string(a);
    archive_write_free(a);
}

} // namespace TestArchives
