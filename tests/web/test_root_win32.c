/* Trusts (add) or stops trusting (remove) a certificate authority in the
   machine's root store of the Wine prefix, for the HTTPS test of the web
   installation. Usage: test_root add|remove CERTIFICATE.der; exit code 0 on
   success, else 1 with the reason on standard output. */
#include <windows.h>
#include <wincrypt.h>
#include <stdio.h>
#include <string.h>

static int fail(const char* what) {
  printf("test_root: %s (error %lu)\n", what, (unsigned long)GetLastError());
  return 1;
}

int main(int argc, char** argv) {
  static BYTE der[65536];
  FILE* file;
  size_t size;
  HCERTSTORE store;
  PCCERT_CONTEXT certificate, present;
  BOOL done;
  if (argc != 3 || (strcmp(argv[1], "add") && strcmp(argv[1], "remove"))) {
    printf("usage: test_root add|remove CERTIFICATE.der\n");
    return 1;
  }
  file = fopen(argv[2], "rb");
  if (!file) return fail("cannot open the certificate file");
  size = fread(der, 1, sizeof der, file);
  fclose(file);
  certificate = CertCreateCertificateContext(X509_ASN_ENCODING, der, (DWORD)size);
  if (!certificate) return fail("not a DER certificate");
  /* The registry store itself: the system store is a collection that does not pass removals on. */
  store = CertOpenStore(CERT_STORE_PROV_SYSTEM_REGISTRY_A, 0, 0, CERT_SYSTEM_STORE_LOCAL_MACHINE, "Root");
  if (!store) return fail("cannot open the machine's root store");
  if (!strcmp(argv[1], "add")) {
    done = CertAddCertificateContextToStore(store, certificate, CERT_STORE_ADD_REPLACE_EXISTING, NULL);
  } else {
    present = CertFindCertificateInStore(store, X509_ASN_ENCODING, 0, CERT_FIND_EXISTING, certificate, NULL);
    done = !present || CertDeleteCertificateFromStore(present);
  }
  CertCloseStore(store, 0);
  CertFreeCertificateContext(certificate);
  return done ? 0 : fail("the store refused the change");
}
