/*
 * Replaces a stream slot's contents with given bytes and looks up message texts for the tests.
 */
#include "StreamBuilder.h"

#include "platform/Messages.h"

#include <gtest/gtest.h>

void SetScoreStream(int slot, const std::vector<uint8_t>& bytes)
{
    FreeScoreStream(slot);
    StaveStreamTable.lengths[slot] = 0;
    // A failed ASSERT returns from this helper only; the calling test carries on.
    ASSERT_TRUE(AppendToScoreStream(slot, bytes.data(), int32_t(bytes.size())));
}

std::u16string MessageText(const char* key)
{
    TCHAR text[512];
    getMessage(key, text, 512);
    return text;
}
