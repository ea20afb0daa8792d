// SPDX-License-Identifier: GPL-2.0-only OR MIT
/*
 * /dev/buttons from the input layer: the power, reset and one-touch keys of
 * every input device that has one of them, answered through three read
 * requests, for button_daemon(8).
 *
 * A key reads 2 while it is down on any connected device; once it is up on
 * all of them, 3 to the next query of each open file, then 0 until the next
 * press. The info word of an answer is the number of presses since load.
 */

#define pr_fmt(fmt) KBUILD_MODNAME ": " fmt

#include <linux/build_bug.h>
#include <linux/fs.h>
#include <linux/input.h>
#include <linux/ioctl.h>
#include <linux/ktime.h>
#include <linux/miscdevice.h>
#include <linux/module.h>
#include <linux/sched.h>
#include <linux/slab.h>
#include <linux/spinlock.h>
#include <linux/uaccess.h>

#define BUTTONS_IOC_GET_POWER		_IOR('k', 3, int)
#define BUTTONS_IOC_GET_RESET		_IOR('k', 4, int)
#define BUTTONS_IOC_GET_ONE_TOUCH	_IOR('k', 5, int)

#define BUTTON_STATE_IDLE	0
#define BUTTON_STATE_PRESSED	2
#define BUTTON_STATE_RELEASED	3

/* The size field of the requests says 4, but callers pass and expect 8. */
struct button_report {
	__u32 info;
	__s32 state;
};

static_assert(BUTTONS_IOC_GET_POWER == 0x80046B03);
static_assert(BUTTONS_IOC_GET_RESET == 0x80046B04);
static_assert(BUTTONS_IOC_GET_ONE_TOUCH == 0x80046B05);
static_assert(sizeof(struct button_report) == 8);

enum { BUTTON_POWER, BUTTON_RESET, BUTTON_ONE_TOUCH, BUTTON_COUNT };

static unsigned int power_key = KEY_POWER;
module_param(power_key, uint, 0444);
MODULE_PARM_DESC(power_key, "key code of the power button (default 116, KEY_POWER)");

static unsigned int reset_key = KEY_RESTART;
module_param(reset_key, uint, 0444);
MODULE_PARM_DESC(reset_key, "key code of the reset button (default 408, KEY_RESTART)");

static unsigned int one_touch_key = KEY_PROG1;
module_param(one_touch_key, uint, 0444);
MODULE_PARM_DESC(one_touch_key, "key code of the one-touch button (default 148, KEY_PROG1)");

static const struct {
	const char *name;
	const char *param;
	const unsigned int *code;
} button_info[BUTTON_COUNT] = {
	[BUTTON_POWER]		= { "power", "power_key", &power_key },
	[BUTTON_RESET]		= { "reset", "reset_key", &reset_key },
	[BUTTON_ONE_TOUCH]	= { "one-touch", "one_touch_key", &one_touch_key },
};

/* Guarded by buttons_lock, which the event callback takes in atomic context. */
struct button {
	unsigned int code;
	unsigned int held;	/* connected devices with the key down */
	u32 presses;
	u32 releases;
};

static struct button buttons[BUTTON_COUNT];
static DEFINE_SPINLOCK(buttons_lock);

struct buttons_handle {
	struct input_handle handle;
	unsigned long down;	/* bit per button whose key is down on this device */
};

struct buttons_file {
	u32 releases_seen[BUTTON_COUNT];
};

static int button_of_code(unsigned int code)
{
	int b;

	for (b = 0; b < BUTTON_COUNT; b++)
		if (buttons[b].code == code)
			return b;
	return -1;
}

/* Called with buttons_lock held. */
static void button_set(struct buttons_handle *bh, int b, bool down)
{
	struct button *button = &buttons[b];

	if (down == test_bit(b, &bh->down))
		return;
	if (down) {
		__set_bit(b, &bh->down);
		if (!button->held++)
			button->presses++;
	} else {
		__clear_bit(b, &bh->down);
		if (!--button->held)
			button->releases++;
	}
}

/*
 * Runs with the device's event_lock held and interrupts off, possibly in
 * the keyboard's interrupt handler: it only records.
 */
static void buttons_event(struct input_handle *handle, unsigned int type,
			  unsigned int code, int value)
{
	int b;

	if (type != EV_KEY)
		return;
	b = button_of_code(code);
	if (b < 0)
		return;

	spin_lock(&buttons_lock);
	button_set(handle->private, b, value != 0);
	spin_unlock(&buttons_lock);
}

/*
 * Takes the keys' state from the device: a key already held when the
 * device connects, or changed while another handle grabbed the device.
 */
static void buttons_sync(struct input_handle *handle)
{
	struct input_dev *dev = handle->dev;
	unsigned long flags;
	int b;

	spin_lock_irqsave(&dev->event_lock, flags);
	spin_lock(&buttons_lock);
	for (b = 0; b < BUTTON_COUNT; b++)
		if (test_bit(buttons[b].code, dev->keybit))
			button_set(handle->private, b,
				   test_bit(buttons[b].code, dev->key));
	spin_unlock(&buttons_lock);
	spin_unlock_irqrestore(&dev->event_lock, flags);
}

static bool buttons_match(struct input_handler *handler, struct input_dev *dev)
{
	int b;

	for (b = 0; b < BUTTON_COUNT; b++)
		if (test_bit(buttons[b].code, dev->keybit))
			return true;
	return false;
}

static int buttons_connect(struct input_handler *handler, struct input_dev *dev,
			   const struct input_device_id *id)
{
	struct buttons_handle *bh;
	int error;

	bh = kzalloc(sizeof(*bh), GFP_KERNEL);
	if (!bh)
		return -ENOMEM;

	bh->handle.dev = dev;
	bh->handle.handler = handler;
	bh->handle.name = "buttons";
	bh->handle.private = bh;

	error = input_register_handle(&bh->handle);
	if (error)
		goto err_free;

	error = input_open_device(&bh->handle);
	if (error)
		goto err_unregister;

	buttons_sync(&bh->handle);
	pr_debug("connected %s (%s)\n", dev_name(&dev->dev),
		 dev->name ?: "unnamed");
	return 0;

err_unregister:
	input_unregister_handle(&bh->handle);
err_free:
	kfree(bh);
	return error;
}

/* A key still down on a device that goes away counts as let go. */
static void buttons_disconnect(struct input_handle *handle)
{
	struct buttons_handle *bh = handle->private;
	unsigned long flags;
	int b;

	pr_debug("disconnected %s\n", dev_name(&handle->dev->dev));
	input_close_device(handle);

	spin_lock_irqsave(&buttons_lock, flags);
	for (b = 0; b < BUTTON_COUNT; b++)
		button_set(bh, b, false);
	spin_unlock_irqrestore(&buttons_lock, flags);

	input_unregister_handle(handle);
	kfree(bh);
}

static const struct input_device_id buttons_ids[] = {
	{
		.flags = INPUT_DEVICE_ID_MATCH_EVBIT,
		.evbit = { BIT_MASK(EV_KEY) },
	},
	{ },
};

/* No MODULE_DEVICE_TABLE: the module is loaded on purpose, never for any keyboard. */
static struct input_handler buttons_handler = {
	.event		= buttons_event,
	.match		= buttons_match,
	.connect	= buttons_connect,
	.disconnect	= buttons_disconnect,
	.start		= buttons_sync,
	.name		= "buttons",
	.id_table	= buttons_ids,
};

static int buttons_open(struct inode *inode, struct file *file)
{
	struct buttons_file *bf;
	unsigned long flags;
	int b;

	bf = kzalloc(sizeof(*bf), GFP_KERNEL);
	if (!bf)
		return -ENOMEM;

	/* A release before the open is not this file's to see. */
	spin_lock_irqsave(&buttons_lock, flags);
	for (b = 0; b < BUTTON_COUNT; b++)
		bf->releases_seen[b] = buttons[b].releases;
	spin_unlock_irqrestore(&buttons_lock, flags);

	file->private_data = bf;
	return nonseekable_open(inode, file);
}

static int buttons_release(struct inode *inode, struct file *file)
{
	kfree(file->private_data);
	return 0;
}

static int button_of_request(unsigned int cmd)
{
	switch (cmd) {
	case BUTTONS_IOC_GET_POWER:
		return BUTTON_POWER;
	case BUTTONS_IOC_GET_RESET:
		return BUTTON_RESET;
	case BUTTONS_IOC_GET_ONE_TOUCH:
		return BUTTON_ONE_TOUCH;
	default:
		return -1;
	}
}

static long buttons_ioctl(struct file *file, unsigned int cmd,
			  unsigned long arg)
{
	struct buttons_file *bf = file->private_data;
	struct button_report report;
	unsigned long flags;
	u32 releases;
	int b;

	b = button_of_request(cmd);
	if (b < 0)
		return -ENOTTY;

	spin_lock_irqsave(&buttons_lock, flags);
	releases = buttons[b].releases;
	report.info = buttons[b].presses;
	if (buttons[b].held)
		report.state = BUTTON_STATE_PRESSED;
	else if (releases != bf->releases_seen[b])
		report.state = BUTTON_STATE_RELEASED;
	else
		report.state = BUTTON_STATE_IDLE;
	spin_unlock_irqrestore(&buttons_lock, flags);

	if (copy_to_user((void __user *)arg, &report, sizeof(report))) {
		pr_debug("t_ms=%lld req=0x%08X button=%s fault pid=%d\n",
			 ktime_to_ms(ktime_get_boottime()), cmd,
			 button_info[b].name, task_tgid_vnr(current));
		return -EFAULT;
	}

	/* The release is seen once it has reached the caller. */
	if (report.state == BUTTON_STATE_RELEASED) {
		spin_lock_irqsave(&buttons_lock, flags);
		bf->releases_seen[b] = releases;
		spin_unlock_irqrestore(&buttons_lock, flags);
	}

	pr_debug("t_ms=%lld req=0x%08X button=%s state=%d info=%u pid=%d\n",
		 ktime_to_ms(ktime_get_boottime()), cmd, button_info[b].name,
		 report.state, report.info, task_tgid_vnr(current));
	return 0;
}

static const struct file_operations buttons_fops = {
	.owner		= THIS_MODULE,
	.open		= buttons_open,
	.release	= buttons_release,
	.unlocked_ioctl	= buttons_ioctl,
	.compat_ioctl	= compat_ptr_ioctl,
};

static struct miscdevice buttons_misc = {
	.minor	= MISC_DYNAMIC_MINOR,
	.name	= "buttons",
	.fops	= &buttons_fops,
	.mode	= 0600,
};

/* The parameters as given: each a key code, no two the same. */
static int buttons_check_keys(void)
{
	unsigned int code;
	int b, o;

	for (b = 0; b < BUTTON_COUNT; b++) {
		code = *button_info[b].code;
		if (code == KEY_RESERVED || code > KEY_MAX) {
			pr_err("%s=%u is not a key code (1 to %u)\n",
			       button_info[b].param, code, KEY_MAX);
			return -EINVAL;
		}
		for (o = 0; o < b; o++) {
			if (*button_info[o].code == code) {
				pr_err("%s=%u is %s too\n", button_info[b].param,
				       code, button_info[o].param);
				return -EINVAL;
			}
		}
	}
	return 0;
}

static int __init buttons_init(void)
{
	int error;
	int b;

	error = buttons_check_keys();
	if (error)
		return error;
	for (b = 0; b < BUTTON_COUNT; b++)
		buttons[b].code = *button_info[b].code;

	/* The keys' state is known before /dev/buttons appears. */
	error = input_register_handler(&buttons_handler);
	if (error)
		return error;

	error = misc_register(&buttons_misc);
	if (error) {
		input_unregister_handler(&buttons_handler);
		return error;
	}
	return 0;
}
module_init(buttons_init);

static void __exit buttons_exit(void)
{
	misc_deregister(&buttons_misc);
	input_unregister_handler(&buttons_handler);
}
module_exit(buttons_exit);

/* Built in only against a kernel with KUnit, on request (make BUTTONS_KUNIT=y). */
#if defined(BUTTONS_KUNIT) && IS_ENABLED(CONFIG_KUNIT)
#include "buttons_test.c"
#endif

MODULE_DESCRIPTION("/dev/buttons from the input layer's power, reset and one-touch keys");
MODULE_AUTHOR("Button service developers <button-daemon@example.org>");
MODULE_LICENSE("Dual MIT/GPL");
