// Linked with one whole library and only the libraries it declares: an
// undefined reference here means the library calls code of a folder it does
// not build on.
int main()
{
    return 0;
}
