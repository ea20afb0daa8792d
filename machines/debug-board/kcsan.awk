# SPDX-License-Identifier: MIT
# KCSAN's reports in a kernel log, a line each: "module: TITLE" when a
# racing access has a frame of the module's (buttons) in its call chain,
# "kernel: TITLE" when both are wholly in the kernel's own code (a race
# between two opens in the VFS, say: for that code's maintainers). A chain
# ends where an interrupt came in: the frames below that are the code it
# interrupted, which may be ours without being part of the race.
# usage: awk -f machines/debug-board/kcsan.awk KERNEL_LOG
/BUG: KCSAN:/ { r = 1; title = $0; mine = 0; chain = 0; sub(/^.*BUG: KCSAN: /, "", title) }
r && /^(read|write).* by (task|interrupt)/ { chain = 1; next }
r && chain && /^ *$/ { chain = 0 }
r && chain && /(^| )(gic_handle_irq|generic_handle_domain_irq|handle_irq_desc|el1h_64_irq|el1_interrupt|call_on_irq_stack|do_interrupt_handler|__irq_svc|__irq_usr)\+/ { chain = 0 }
r && chain && (/\[buttons\]/ || /^ *(.* from )?buttons?_[a-z_]*\+0x/) { mine = 1 }
r && /^=====/ { print (mine ? "module" : "kernel") ": " title; r = 0; chain = 0 }
