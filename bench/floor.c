/* The floor of a run: a static C program that does nothing. bench/run times it beside the
   server, so that what the server's own start-up costs shows against what any process costs. */
int main(void) {
    return 0;
}
