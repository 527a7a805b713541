/*
 * Decides whether two signers are the same by comparing encoded bytes: first the whole
 * certificates, then, for certificates that differ, the subject and issuer names.
 */
#include "update/signer.hpp"

namespace zkm
{

SignerMatch compareSigners(const SignerIdentity& program, const SignerIdentity& candidate)
{
    // Without this, two empty certificates would compare equal and pass as the same signer.
    if (program.certificate.empty() || candidate.certificate.empty())
        return SignerMatch::Other;
    if (candidate.certificate == program.certificate)
        return SignerMatch::SameCertificate;
    // Either side being self-signed is enough to rule out a renewal.
    bool selfSigned = program.subject == program.issuer || candidate.subject == candidate.issuer;
    if (!selfSigned && !program.subject.empty() && candidate.subject == program.subject &&
        candidate.issuer == program.issuer)
        return SignerMatch::Renewed;
    return SignerMatch::Other;
}

} // namespace zkm
