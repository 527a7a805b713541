// Whether a downloaded installer's signer is the running program's own: the same certificate, or (an
// operator's renewed certificate) the same subject from the same issuer, where the issuer is an
// authority and not the certificate itself. Windows' signature check has already accepted both files;
// this decides only whose they are.
#pragma once

#include <cstdint>
#include <vector>

namespace zkm
{

// A signer's certificate as its encoded bytes, with its subject and issuer names as encoded.
struct SignerIdentity
{
    std::vector<std::uint8_t> certificate;
    std::vector<std::uint8_t> subject;
    std::vector<std::uint8_t> issuer;
};

enum class SignerMatch
{
    SameCertificate,
    Renewed, // same subject, same issuing authority, another certificate
    Other,
};

// A self-signed certificate is never taken as renewed: anyone can make one with any name, and nothing
// but its bytes tells it from the operator's (Wine's signature check does not check the chain at all).
SignerMatch compareSigners(const SignerIdentity& program, const SignerIdentity& candidate);

} // namespace zkm
