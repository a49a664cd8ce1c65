/*
 * Test helpers for zip archives: makeZip writes entries with an optional Unix mode, AES-256
 * encryption and stored (uncompressed) data, and zipEntries reads an archive back as sorted pairs
 * of name and content.
 */
#include "testing/zip_files.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <algorithm>

namespace tessaro::testing {

void makeZip(const std::filesystem::path& path, const std::vector<ZipEntry>& entries) {
    int error = 0;
    zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    // A failing ASSERT returns from this void function at once, so the archive and any later
    // entries are left unwritten.
    ASSERT_NE(z, nullptr) << error;
    for (const ZipEntry& e : entries) {
        zip_source_t* src = zip_source_buffer(z, e.data.data(), e.data.size(), 0);
        const zip_int64_t i = zip_file_add(z, e.name.c_str(), src, 0);
        ASSERT_GE(i, 0) << e.name << ": " << zip_strerror(z);
        const auto index = static_cast<zip_uint64_t>(i);
        // The Unix mode goes in the upper 16 bits of the external attributes, so mode 0755 becomes
        // 0755 << 16.
        if (e.unixMode) zip_file_set_external_attributes(z, index, 0, ZIP_OPSYS_UNIX, *e.unixMode << 16);
        if (e.encrypted) {
            ASSERT_EQ(zip_file_set_encryption(z, index, ZIP_EM_AES_256, "secret"), 0);
        }
        if (e.stored) zip_set_file_compression(z, index, ZIP_CM_STORE, 0);
    }
    ASSERT_EQ(zip_close(z), 0) << zip_strerror(z);
}

std::vector<std::pair<std::string, std::string>> zipEntries(const std::filesystem::path& path) {
    std::vector<std::pair<std::string, std::string>> out;
    int error = 0;
    zip_t* z = zip_open(path.c_str(), ZIP_RDONLY, &error);
    if (!z) return out;
    for (zip_int64_t i = 0; i < zip_get_num_entries(z, 0); ++i) {
        zip_stat_t st;
        zip_stat_index(z, static_cast<zip_uint64_t>(i), 0, &st);
        std::string data(st.size, '\0');
        zip_file_t* f = zip_fopen_index(z, static_cast<zip_uint64_t>(i), 0);
        // An entry that cannot be opened, or that reads short, is left out rather than returned
        // with partial data.
        if (f && zip_fread(f, data.data(), data.size()) == static_cast<zip_int64_t>(data.size()))
            out.emplace_back(st.name, data);
        if (f) zip_fclose(f);
    }
    zip_discard(z);
    // Sorting by name and then by content gives a fixed order for comparing archives, whatever
    // order the entries were written in.
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace tessaro::testing
