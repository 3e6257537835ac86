system_test(frontend_wait_across_pll SCRIPT frontend_wait.scn IMAGE boot.elf)
