#include "net/token_bucket.h"

void BucketRefill(TokenBucket& b, int64_t now, int64_t rate, int64_t cap, int64_t perSecond) {
  if (b.at != 0 && now > b.at) {
    // (Ten seconds fill any bucket here; longer gaps would only overflow.)
    int64_t since = now - b.at < 10 * perSecond ? now - b.at : 10 * perSecond;
    int64_t gained = since * rate, full = cap * perSecond;
    b.level = gained > full - b.level ? full : b.level + gained;
  }
  if (b.at == 0 || now > b.at) b.at = now;
}
