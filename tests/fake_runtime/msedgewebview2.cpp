// The stand-in runtime's browser program, which a runtime's version folder holds. Neither loader starts
// or reads it (the client library does that in a real runtime); it is there so that the folder looks
// like a runtime's.
int main()
{
    return 0;
}
