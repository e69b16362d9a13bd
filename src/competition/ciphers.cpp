/*
 * Builds the two file envelopes on libgcrypt. One is AES-128-ECB for the event database behind a
 * 4-byte length header; the other is IDEA in CBC mode with a tail that keeps the length, for
 * league files. It also derives league keys and an MD5 digest, both over UTF-16LE text. Each call
 * opens its own ECB handle through EcbCipher, which sets up libgcrypt once per process, and the
 * CBC chaining is done here by XORing around single-block ECB calls.
 */
#include "competition/ciphers.h"

#include "competition/formatkeys.h"
#include "core/errors.h"

#include <QCryptographicHash>
#include <QtEndian>

#include <gcrypt.h>

#include <cstring>
#include <mutex>

namespace competition {

namespace {

// Runs once per process. If another part of the program already finished libgcrypt's setup, that
// setup is left as it is.
void initGcrypt() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (!gcry_control(GCRYCTL_INITIALIZATION_FINISHED_P)) {
      gcry_check_version(nullptr);
      gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
      gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
    }
  });
}

// One ECB handle for a block cipher; the handle is closed on destruction.
class EcbCipher {
 public:
  // Throws EVarnabyError when the algorithm cannot be opened or the key is refused. The handle is
  // closed before the second throw because a failed constructor runs no destructor.
  EcbCipher(int algo, const QByteArray& key) {
    initGcrypt();
    if (gcry_cipher_open(&h_, algo, GCRY_CIPHER_MODE_ECB, 0) != 0) throw EVarnabyError(QStringLiteral("cipher not available"));
    if (gcry_cipher_setkey(h_, key.constData(), size_t(key.size())) != 0) {
      gcry_cipher_close(h_);
      throw EVarnabyError(QStringLiteral("cipher key rejected"));
    }
  }
  ~EcbCipher() { gcry_cipher_close(h_); }
  // Copying is deleted so that only one owner closes the handle.
  EcbCipher(const EcbCipher&) = delete;
  EcbCipher& operator=(const EcbCipher&) = delete;

  void encrypt(unsigned char* out, const unsigned char* in, size_t n) {
    if (gcry_cipher_encrypt(h_, out, n, in, n) != 0) throw EVarnabyError(QStringLiteral("cipher failed"));
  }
  void decrypt(unsigned char* out, const unsigned char* in, size_t n) {
    if (gcry_cipher_decrypt(h_, out, n, in, n) != 0) throw EVarnabyError(QStringLiteral("cipher failed"));
  }

 private:
  gcry_cipher_hd_t h_ = nullptr;
};

auto* bytes(QByteArray& a) { return reinterpret_cast<unsigned char*>(a.data()); }
auto* cbytes(const QByteArray& a) { return reinterpret_cast<const unsigned char*>(a.constData()); }

constexpr int kIdeaBlock = 8;

// QString keeps UTF-16 in host order, so on big-endian hosts each byte pair is swapped; "A" always
// yields the bytes 41 00.
QByteArray utf16le(const QString& text) {
  QByteArray b(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
  if constexpr (QSysInfo::ByteOrder == QSysInfo::BigEndian) {
    for (qsizetype i = 0; i + 1 < b.size(); i += 2) std::swap(b[i], b[i + 1]);
  }
  return b;
}

}  // namespace

QByteArray AesEcbEncrypt(const QByteArray& key16, const QByteArray& blocks) {
  if (key16.size() != 16 || blocks.size() % 16 != 0) throw EVarnabyError(QStringLiteral("AES: bad key or block length"));
  QByteArray out(blocks.size(), '\0');
  if (blocks.isEmpty()) return out;
  EcbCipher c(GCRY_CIPHER_AES128, key16);
  c.encrypt(bytes(out), cbytes(blocks), size_t(blocks.size()));
  return out;
}

QByteArray AesEcbDecrypt(const QByteArray& key16, const QByteArray& blocks) {
  if (key16.size() != 16 || blocks.size() % 16 != 0) throw EVarnabyError(QStringLiteral("AES: bad key or block length"));
  QByteArray out(blocks.size(), '\0');
  if (blocks.isEmpty()) return out;
  EcbCipher c(GCRY_CIPHER_AES128, key16);
  c.decrypt(bytes(out), cbytes(blocks), size_t(blocks.size()));
  return out;
}

QByteArray SealEventDb(const QByteArray& plain) { return SealEventDb(plain, EventDbKeyBytes()); }

QByteArray SealEventDb(const QByteArray& plain, const QByteArray& key16) {
  // The limit keeps the length within the 32-bit header and the padded size, at most 15 bytes
  // more, below 2^31. Example: 20 bytes get 12 zero bytes, giving a 36-byte file made of the
  // header 20 and two blocks.
  if (plain.size() > 0x7FFFFFF0) throw EVarnabyError(QStringLiteral("event database too large"));
  QByteArray padded = plain;
  const qsizetype rest = padded.size() % 16;
  if (rest != 0) padded.append(16 - rest, '\0');
  QByteArray out(4, '\0');
  qToLittleEndian<quint32>(quint32(plain.size()), out.data());
  out += AesEcbEncrypt(key16, padded);
  return out;
}

bool OpenEventDb(const QByteArray& file, QByteArray* plain, QString* error) {
  return OpenEventDb(file, EventDbKeyBytes(), plain, error);
}

bool OpenEventDb(const QByteArray& file, const QByteArray& key16, QByteArray* plain, QString* error) {
  auto fail = [&](const QString& why) {
    if (error) *error = why;
    return false;
  };
  if (file.size() < 4) return fail(QStringLiteral("the file is shorter than its 4-byte header (%1 bytes)").arg(file.size()));
  const qsizetype cipherLen = file.size() - 4;
  if (cipherLen % 16 != 0)
    return fail(QStringLiteral("the enciphered part (%1 bytes) is not a multiple of 16 bytes").arg(cipherLen));
  const quint32 len = qFromLittleEndian<quint32>(file.constData());
  if (qint64(len) > qint64(cipherLen))
    return fail(QStringLiteral("the length field (%1) is larger than the enciphered part (%2 bytes)").arg(len).arg(cipherLen));
  // Only an upper bound is checked on len. Truncating to it drops the zero padding, so 32
  // deciphered bytes with len 20 keep 20. A key that is not 16 bytes throws here rather than
  // returning false.
  QByteArray out = AesEcbDecrypt(key16, file.mid(4));
  out.truncate(qsizetype(len));
  *plain = out;
  return true;
}

QByteArray LeagueKeyFromPassphrase(const QString& passphrase) {
  // SHA-1 gives 20 bytes; the first 16 fill the IDEA key.
  return QCryptographicHash::hash(utf16le(passphrase), QCryptographicHash::Sha1).left(16);
}

QByteArray LeagueEncrypt(const QByteArray& plain) { return LeagueEncrypt(plain, LeagueKeyFromPassphrase(LeagueFileKey())); }
QByteArray LeagueDecrypt(const QByteArray& cipher) { return LeagueDecrypt(cipher, LeagueKeyFromPassphrase(LeagueFileKey())); }

QByteArray LeagueEncrypt(const QByteArray& plain, const QByteArray& key16) {
  EcbCipher idea(GCRY_CIPHER_IDEA, key16);
  // Each block is XORed with the previous ciphertext block, or E(0) for the first, before it is
  // enciphered, and its ciphertext becomes the next prev.
  unsigned char prev[kIdeaBlock] = {0};
  idea.encrypt(prev, prev, kIdeaBlock);  // the vector: E(0)
  QByteArray out(plain.size(), '\0');
  const qsizetype whole = plain.size() / kIdeaBlock * kIdeaBlock;
  for (qsizetype i = 0; i < whole; i += kIdeaBlock) {
    unsigned char block[kIdeaBlock];
    for (int k = 0; k < kIdeaBlock; ++k) block[k] = static_cast<unsigned char>(plain[i + k]) ^ prev[k];
    idea.encrypt(bytes(out) + i, block, kIdeaBlock);
    std::memcpy(prev, cbytes(out) + i, kIdeaBlock);
  }
  // The tail is XORed with E(prev) like a stream, so the length is kept: 19 bytes give two
  // enciphered blocks and 3 XORed bytes. Below 8 bytes the pad is E(E(0)).
  if (whole < plain.size()) {
    unsigned char pad[kIdeaBlock];
    idea.encrypt(pad, prev, kIdeaBlock);
    for (qsizetype i = whole; i < plain.size(); ++i) out[i] = char(static_cast<unsigned char>(plain[i]) ^ pad[i - whole]);
  }
  return out;
}

QByteArray LeagueDecrypt(const QByteArray& cipher, const QByteArray& key16) {
  EcbCipher idea(GCRY_CIPHER_IDEA, key16);
  unsigned char prev[kIdeaBlock] = {0};
  idea.encrypt(prev, prev, kIdeaBlock);
  QByteArray out(cipher.size(), '\0');
  const qsizetype whole = cipher.size() / kIdeaBlock * kIdeaBlock;
  for (qsizetype i = 0; i < whole; i += kIdeaBlock) {
    unsigned char block[kIdeaBlock];
    idea.decrypt(block, cbytes(cipher) + i, kIdeaBlock);
    for (int k = 0; k < kIdeaBlock; ++k) out[i + k] = char(block[k] ^ prev[k]);
    // prev is taken from the incoming ciphertext, the same block encryption chained on.
    std::memcpy(prev, cbytes(cipher) + i, kIdeaBlock);
  }
  if (whole < cipher.size()) {
    unsigned char pad[kIdeaBlock];
    // The pad is made by enciphering, as in LeagueEncrypt, because the XOR undoes itself.
    idea.encrypt(pad, prev, kIdeaBlock);
    for (qsizetype i = whole; i < cipher.size(); ++i) out[i] = char(static_cast<unsigned char>(cipher[i]) ^ pad[i - whole]);
  }
  return out;
}

QString Md5OfUtf16(const QString& text) {
  // Gives 32 upper-case hexadecimal digits.
  return QString::fromLatin1(QCryptographicHash::hash(utf16le(text), QCryptographicHash::Md5).toHex()).toUpper();
}

}  // namespace competition
