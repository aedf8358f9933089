#pragma once

namespace cocos2d {

// Standard Base64 with padding. *out receives a malloc'd, zero-terminated text (free it);
// returns its length, or 0 with *out null when nothing could be encoded.
int base64Encode(const unsigned char* in, unsigned int inLength, char** out);

// Decodes Base64 text; *out receives a malloc'd buffer. Returns its length, 0 on bad input.
int base64Decode(const unsigned char* in, unsigned int inLength, unsigned char** out);

}  // namespace cocos2d
